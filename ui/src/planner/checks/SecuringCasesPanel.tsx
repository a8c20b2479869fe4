// The securing reference cases of the shown vehicle: the engine's evaluation
// of each saved case beside its data, and, when the panel may save, adding,
// editing and deleting cases through the case editor.
import { startTransition, useEffect, useMemo, useReducer, useRef, useState } from 'react';
import type { Placement, Plan, PlanningEngine, Project, SecuringCase, SecuringCaseResult, SecuringData, SecuringDirectionResult } from '../../engine';
import { translate } from '../../i18n';
import { useMeasurements } from '../../units';
import { ExternalLink } from '../equipment';
import { placedUnitLabel, placementsById, rowsById, useNumberText } from './format';
import { SecuringCaseEditor } from './SecuringCaseEditor';
import { casesOfVehicle, SecuringEvaluations, withCase, withoutCase } from './securing';
import { COMMON, SECURING } from './texts';

export interface SecuringCasesPanelProps {
  readonly engine: PlanningEngine;
  readonly project: Project;
  /** The stored plan, current or not: the engine says when a case no longer matches it. */
  readonly plan: Plan | undefined;
  readonly vehicleIndex: number;
  readonly selectedUnitId?: string | null | undefined;
  /** The state key of the project and stored plan as rendered. */
  readonly stateKey: string;
  readonly disabled: boolean;
  /** Stores a new workbook; without it the panel is read-only. */
  readonly onSave?: ((data: SecuringData, expectedKey: string) => Promise<boolean>) | undefined;
}

interface OpenEditor {
  readonly entry: SecuringCase;
  readonly isNew: boolean;
  readonly workbook: SecuringData;
  readonly key: string;
}

export function SecuringCasesPanel({ engine, project, plan, vehicleIndex, selectedUnitId, stateKey, disabled, onSave }: SecuringCasesPanelProps) {
  const reference = engine.securingReference();
  const texts = reference.texts;
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  // The results render as a transition: between case lines the interface thread may take other work.
  const [evaluations] = useState(() => new SecuringEvaluations((p, q) => engine.evaluateSecuringCases(p, q), () => startTransition(rerender)));
  useEffect(() => evaluations.request(project, plan), [evaluations, project, plan]);
  const evaluation = evaluations.view(project, plan);
  const [editor, setEditor] = useState<OpenEditor | null>(null);
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState(false);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  const rows = useMemo(() => rowsById(project.cargo), [project.cargo]);
  const placements = useMemo(() => placementsById(plan?.placements ?? []), [plan]);
  const data = project.securing;
  const cases = casesOfVehicle(data, plan, vehicleIndex);
  const vehicleUnits = (plan?.placements ?? []).filter((placement) => placement.container === vehicleIndex);
  const total = data?.cases.length ?? 0;
  const editable = onSave !== undefined;

  const save = async (next: SecuringData, key: string): Promise<boolean> => {
    if (!onSave) return false;
    setSaving(true);
    setFailure(false);
    let written = false;
    try {
      written = await onSave(next, key);
    } catch {
      written = false;
    }
    if (!live.current) return written;
    setSaving(false);
    setFailure(!written);
    return written;
  };
  const open = () => {
    const unit = vehicleUnits.find((placement) => placement.unitId === selectedUnitId) ?? vehicleUnits[0];
    if (!unit) return;
    setFailure(false);
    setEditor({ entry: engine.newSecuringCase(unit.unitId), isNew: true, workbook: data ?? engine.newSecuringData(), key: stateKey });
  };
  const edit = (entry: SecuringCase) => {
    if (!data) return;
    setFailure(false);
    setEditor({ entry, isNew: false, workbook: data, key: stateKey });
  };
  const remove = (entry: SecuringCase) => {
    if (data) void save(withoutCase(data, entry.id), stateKey);
  };

  return (
    <details className="checks-panel checks-securing" data-testid="securing-cases" open>
      <summary>
        {texts.title ? translate(texts.title) : translate(SECURING.heading)} <span className="checks-count">{total}</span>
      </summary>
      {evaluation.state === 'failed' ? (
        <p className="checks-alert" role="alert">
          {translate(SECURING.failed)}
        </p>
      ) : evaluation.state === 'pending' && total > 0 ? (
        <p className="checks-status" role="status">
          {translate(SECURING.checking)}
        </p>
      ) : null}
      <p className="checks-note">{translate(texts['note.scope'] ?? '')}</p>
      <p className="checks-note">
        {translate(texts['note.plan'] ?? '')} {translate(texts['note.alternatives'] ?? '')}
      </p>
      {cases.length === 0 ? <p className="checks-note">{translate(SECURING.none)}</p> : null}
      {cases.map((entry) => (
        <SecuringCaseLine
          key={entry.id}
          engine={engine}
          entry={entry}
          placement={placements.get(entry.unitId)}
          rows={rows}
          result={evaluation.state === 'done' ? evaluation.results.get(entry.id) : undefined}
          editing={editor?.entry.id === entry.id}
          actions={editable}
          actionsDisabled={disabled || saving || editor !== null}
          onEdit={() => edit(entry)}
          onDelete={() => remove(entry)}
        />
      ))}
      {failure && editor === null ? (
        <p className="checks-alert" role="alert">
          {translate(SECURING.notSaved)}
        </p>
      ) : null}
      {editable ? (
        plan === undefined ? (
          <p className="checks-note">{translate(COMMON.noPlan)}</p>
        ) : (
          <button
            type="button"
            className="planner-button"
            data-testid="securing-add"
            disabled={disabled || saving || editor !== null || vehicleUnits.length === 0 || total >= reference.limits.cases}
            onClick={open}
          >
            {translate(SECURING.add)}
          </button>
        )
      ) : null}
      {editor ? (
        <SecuringCaseEditor
          engine={engine}
          project={project}
          plan={plan}
          stateKey={stateKey}
          openedKey={editor.key}
          initial={editor.entry}
          isNew={editor.isNew}
          workbook={editor.workbook}
          result={evaluation.state === 'done' ? evaluation.results.get(editor.entry.id) : undefined}
          disabled={disabled || saving}
          saveFailed={failure}
          onSave={async (entry) => {
            if (await save(withCase(editor.workbook, entry), editor.key)) setEditor(null);
          }}
          onClose={() => {
            if (!saving) setEditor(null);
          }}
        />
      ) : null}
    </details>
  );
}

const STATUS_ROLE: Record<SecuringCaseResult['status'], string> = {
  incomplete: 'status.incomplete',
  stale: 'status.stale',
  unsupported: 'status.unsupported',
  'reference-calculated': 'status.reference-calculated',
};

interface LineProps {
  readonly engine: PlanningEngine;
  readonly entry: SecuringCase;
  readonly placement: Placement | undefined;
  readonly rows: ReturnType<typeof rowsById>;
  readonly result: SecuringCaseResult | undefined;
  readonly editing: boolean;
  readonly actions: boolean;
  readonly actionsDisabled: boolean;
  readonly onEdit: () => void;
  readonly onDelete: () => void;
}

export function SecuringCaseLine({ engine, entry, placement, rows, result, editing, actions, actionsDisabled, onEdit, onDelete }: LineProps) {
  const texts = engine.securingReference().texts;
  const m = useMeasurements();
  const number = useNumberText();
  const name = entry.name.trim() === '' ? translate(SECURING.newCase) : entry.name.trim();
  const calculated = result?.status === 'reference-calculated' && !editing;
  const force = (value: number | null) => (value === null ? '—' : `${m.n(value, 'force', 2)} ${m.u('force')}`);
  const stability = (direction: SecuringDirectionResult) =>
    direction.stable === null ? '—' : translate(direction.stable ? SECURING.confirmed : SECURING.notConfirmed);
  return (
    <article className="checks-case" data-testid="securing-case" data-case={entry.id} data-status={result?.status ?? 'pending'}>
      <header className="checks-case__header">
        <strong>{name}</strong>
        {actions ? (
          <span className="checks-case__actions">
            <button type="button" className="planner-button" disabled={actionsDisabled} onClick={onEdit}>
              {translate(SECURING.edit, { p0: name })}
            </button>
            <button type="button" className="planner-button planner-button--danger" disabled={actionsDisabled} onClick={onDelete}>
              {translate(COMMON.delete)}
            </button>
          </span>
        ) : null}
      </header>
      <p className="checks-case__unit">
        {placement ? (
          placedUnitLabel(placement, rows)
        ) : (
          <>
            {entry.unitId} <span className="checks-alert">{translate(COMMON.unitMissing)}</span>
          </>
        )}
      </p>
      {result ? (
        <>
          <p className="checks-status" data-testid="securing-status">
            {translate(texts[STATUS_ROLE[result.status]] ?? '')}
          </p>
          <p>
            {calculated && result.referenceCount !== null
              ? translate(texts.count ?? '', { p0: result.referenceCount })
              : translate(texts.countUndetermined ?? '')}
          </p>
          {result.reasons.length > 0 ? (
            <ul className="checks-warnings">
              {result.reasons.map((reason, index) => (
                <li key={index}>{translate(reason.key, reason.params)}</li>
              ))}
            </ul>
          ) : null}
          {result.missing.length > 0 ? (
            <details className="checks-details" open>
              <summary>{translate(SECURING.clarify)}</summary>
              <ul>
                {result.missing.map((item, index) => (
                  <li key={index}>{translate(item.key, item.params)}</li>
                ))}
              </ul>
            </details>
          ) : null}
          <table className="checks-table">
            <thead>
              <tr>
                <th scope="col">{translate(SECURING.direction)}</th>
                <th scope="col">{translate(SECURING.demand)}</th>
                <th scope="col">{translate(SECURING.stability)}</th>
                <th scope="col">{translate(SECURING.straps)}</th>
              </tr>
            </thead>
            <tbody>
              {result.directions.map((direction) => (
                <tr key={direction.key} data-key={direction.key}>
                  <th scope="row">{translate(texts[`direction.${direction.key}`] ?? direction.key)}</th>
                  <td>{force(direction.demandDaN)}</td>
                  <td>{stability(direction)}</td>
                  <td>{calculated && direction.slidingStraps !== null ? number(direction.slidingStraps, 2) : '—'}</td>
                </tr>
              ))}
            </tbody>
          </table>
          {result.status === 'reference-calculated' && result.requiredAnchorCount !== null ? (
            <p>{translate(SECURING.anchorsRequired, { p0: result.requiredAnchorCount })}</p>
          ) : null}
          {entry.vehicleReference.trim() === '' ? null : <p className="checks-note">{entry.vehicleReference}</p>}
          {result.sourceUrl === '' ? null : (
            <p className="checks-note">
              <ExternalLink url={result.sourceUrl}>{result.sourceReference || result.sourceUrl}</ExternalLink>
            </p>
          )}
        </>
      ) : null}
    </article>
  );
}

