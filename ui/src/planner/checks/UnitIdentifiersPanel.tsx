// External unit codes of the shown vehicle: each binding with its warnings,
// and, when the panel may save, assigning, changing and removing codes
// through the code dialog.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Plan, PlanningEngine, Project, UnitBinding, UnitIdentifiers } from '../../engine';
import { translate } from '../../i18n';
import { Modal } from '../../shell';
import { placedUnitLabel, placementsById, rowsById, unitOptionLabel } from './format';
import { ambiguousCodes, codeFeedback, codeStep, KIND_LABELS, shownBindings, unitsWithoutCode, withBinding, withoutBinding, type CodeInput } from './codes';
import { CODES, COMMON } from './texts';

export interface UnitIdentifiersPanelProps {
  readonly engine: PlanningEngine;
  readonly project: Project;
  /** The stored plan, current or not. */
  readonly plan: Plan | undefined;
  readonly vehicleIndex: number;
  readonly selectedUnitId?: string | null | undefined;
  readonly stateKey: string;
  readonly disabled: boolean;
  /** Stores new identifiers; without it the panel is read-only. */
  readonly onSave?: ((data: UnitIdentifiers, expectedKey: string) => Promise<boolean>) | undefined;
}

interface OpenDialog {
  readonly unitId: string;
  /** The binding being changed, or none for a new one. */
  readonly binding: UnitBinding | null;
  readonly key: string;
}

export function UnitIdentifiersPanel({ engine, project, plan, vehicleIndex, selectedUnitId, stateKey, disabled, onSave }: UnitIdentifiersPanelProps) {
  const [dialog, setDialog] = useState<OpenDialog | null>(null);
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState(false);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );
  const identifiers = project.unitIdentifiers;
  const rows = useMemo(() => rowsById(project.cargo), [project.cargo]);
  const placements = useMemo(() => placementsById(plan?.placements ?? []), [plan]);
  const shown = shownBindings(identifiers, plan, vehicleIndex);
  const ambiguous = ambiguousCodes(identifiers);
  const free = unitsWithoutCode(plan, vehicleIndex, identifiers);
  const total = identifiers?.bindings.length ?? 0;
  const limit = engine.unitIdentifierLimits().maxBindings;

  const save = async (next: UnitIdentifiers, key: string): Promise<boolean> => {
    if (!onSave) return false;
    setSaving(true);
    setFailure(false);
    let written = false;
    try {
      written = engine.isValidUnitIdentifiers(next) && (await onSave(next, key));
    } catch {
      written = false;
    }
    if (!live.current) return written;
    setSaving(false);
    setFailure(!written);
    return written;
  };
  const assign = () => {
    const target = free.find((unitId) => unitId === selectedUnitId) ?? free[0];
    if (target === undefined) return;
    setFailure(false);
    setDialog({ unitId: target, binding: null, key: stateKey });
  };

  return (
    <details className="checks-panel checks-codes" data-testid="unit-codes" open>
      <summary>
        {translate(CODES.heading)} <span className="checks-count">{total}</span>
      </summary>
      <p className="checks-note">{translate(CODES.note)}</p>
      {shown.length === 0 ? <p className="checks-note">{translate(CODES.none)}</p> : null}
      <ul className="checks-code-list">
        {shown.map((binding) => {
          const placement = placements.get(binding.unitId);
          return (
            <li key={binding.unitId} data-testid="unit-code" data-unit={binding.unitId}>
              <div className="checks-case__header">
                <strong>{placement ? placedUnitLabel(placement, rows) : binding.unitId}</strong>
                {onSave ? (
                  <span className="checks-case__actions">
                    {placement ? (
                      <button
                        type="button"
                        className="planner-button"
                        disabled={disabled || saving || dialog !== null}
                        onClick={() => {
                          setFailure(false);
                          setDialog({ unitId: binding.unitId, binding, key: stateKey });
                        }}
                      >
                        {translate(CODES.change)}
                      </button>
                    ) : null}
                    <button
                      type="button"
                      className="planner-button planner-button--danger"
                      aria-label={translate(CODES.remove, { p0: binding.unitId })}
                      disabled={disabled || saving || dialog !== null}
                      onClick={() => identifiers && void save(withoutBinding(identifiers, binding.unitId), stateKey)}
                    >
                      {translate(COMMON.delete)}
                    </button>
                  </span>
                ) : null}
              </div>
              <p>
                {translate(KIND_LABELS[binding.kind])}: <code>{binding.value}</code>
              </p>
              {placement ? null : <p className="checks-alert">{translate(CODES.absent)}</p>}
              {ambiguous(binding) ? <p className="checks-alert">{translate(CODES.ambiguous)}</p> : null}
            </li>
          );
        })}
      </ul>
      {failure && dialog === null ? (
        <p className="checks-alert" role="alert">
          {translate(CODES.notSaved)}
        </p>
      ) : null}
      {onSave ? (
        plan === undefined ? (
          <p className="checks-note">{translate(COMMON.noPlan)}</p>
        ) : (
          <button
            type="button"
            className="planner-button"
            data-testid="unit-code-assign"
            disabled={disabled || saving || dialog !== null || free.length === 0 || total >= limit}
            onClick={assign}
          >
            {translate(CODES.assign)}
          </button>
        )
      ) : null}
      {dialog ? (
        <UnitCodeDialog
          engine={engine}
          project={project}
          plan={plan}
          vehicleIndex={vehicleIndex}
          unitId={dialog.unitId}
          editing={dialog.binding}
          stale={stateKey !== dialog.key}
          saving={saving}
          saveFailed={failure}
          onSave={async (binding) => {
            if (await save(withBinding(identifiers, binding), dialog.key)) setDialog(null);
          }}
          onClose={() => {
            if (!saving) setDialog(null);
          }}
        />
      ) : null}
    </details>
  );
}

export interface UnitCodeDialogProps {
  readonly engine: PlanningEngine;
  readonly project: Project;
  readonly plan: Plan | undefined;
  readonly vehicleIndex: number;
  readonly unitId: string;
  /** The binding being changed; its unit is then fixed. */
  readonly editing: UnitBinding | null;
  readonly stale: boolean;
  readonly saving: boolean;
  readonly saveFailed: boolean;
  readonly onSave: (binding: UnitBinding) => Promise<void>;
  readonly onClose: () => void;
}

export function UnitCodeDialog({ engine, project, plan, vehicleIndex, unitId, editing, stale, saving, saveFailed, onSave, onClose }: UnitCodeDialogProps) {
  const [input, setInput] = useState<CodeInput>({
    unitId,
    kind: editing?.kind ?? 'sscc',
    text: editing?.value ?? '',
    validated: false,
  });
  const [refusal, setRefusal] = useState<string | null>(null);
  const identifiers = project.unitIdentifiers;
  const rows = useMemo(() => rowsById(project.cargo), [project.cargo]);
  const placements = useMemo(() => placementsById(plan?.placements ?? []), [plan]);
  const choices = editing
    ? [unitId]
    : unitsWithoutCode(plan, vehicleIndex, identifiers);
  const feedback = codeFeedback(engine, input, identifiers);
  const limits = engine.unitIdentifierLimits();
  const locked = saving || stale;
  const step = (event: Parameters<typeof codeStep>[1]) => {
    setRefusal(null);
    setInput((current) => codeStep(current, event));
  };
  const submit = () => {
    if (input.text.trim() === '') return;
    const parsed = engine.parseUnitCode(input.kind, input.text);
    if (parsed.status === 'invalid') {
      setRefusal(parsed.reason);
      return;
    }
    void onSave({ unitId: input.unitId, kind: parsed.kind, value: parsed.value });
  };
  return (
    <Modal title={translate(CODES.assign)} onClose={() => (saving ? undefined : onClose())} closeOnBackdrop={!saving}>
      <div className="checks-editor" data-testid="unit-code-dialog" data-stale={stale}>
        <p className="checks-note">{translate(CODES.dialogNote)}</p>
        <fieldset disabled={locked} className="checks-editor__fields">
          <label className="checks-field">
            <span>{translate(COMMON.cargoUnit)}</span>
            <select name="unit" value={input.unitId} disabled={editing !== null} onChange={(event) => step({ type: 'unit', unitId: event.target.value })}>
              {choices.map((choice) => (
                <option key={choice} value={choice}>
                  {unitOptionLabel(choice, placements.get(choice), rows)}
                </option>
              ))}
            </select>
          </label>
          <p className="checks-note">{translate(CODES.internalId, { p0: input.unitId })}</p>
          <label className="checks-field">
            <span>{translate(CODES.kind)}</span>
            <select name="kind" value={input.kind} onChange={(event) => step({ type: 'kind', kind: event.target.value === 'barcode' ? 'barcode' : 'sscc' })}>
              <option value="sscc">{translate(CODES.sscc)}</option>
              <option value="barcode">{translate(CODES.barcode)}</option>
            </select>
          </label>
          <label className="checks-field">
            <span>{translate(CODES.code)}</span>
            <input
              name="code"
              data-testid="unit-code-input"
              value={input.text}
              maxLength={limits.maxScanLength}
              inputMode={input.kind === 'sscc' ? 'numeric' : 'text'}
              autoComplete="off"
              autoCapitalize="off"
              autoCorrect="off"
              spellCheck={false}
              onChange={(event) => step({ type: 'text', text: event.target.value })}
              onKeyDown={(event) => {
                // A scanner ends its input with Enter: it validates, the separate button assigns.
                if (event.key !== 'Enter') return;
                event.preventDefault();
                step({ type: 'enter' });
              }}
            />
          </label>
        </fieldset>
        <p className="checks-note">{translate(CODES.ssccNote)}</p>
        <p className="checks-note">{translate(CODES.enterNote)}</p>
        <div className="checks-code-feedback" role="status" data-testid="unit-code-feedback">
          {feedback.messages.map((message, index) => (
            <p key={index} className={message.tone === 'warning' ? 'checks-alert' : undefined}>
              {translate(message.text, message.params)}
            </p>
          ))}
        </div>
        {stale ? (
          <p className="checks-alert" role="alert">
            {translate(CODES.stale)}
          </p>
        ) : refusal ? (
          <p className="checks-alert" role="alert">
            {translate(refusal)}
          </p>
        ) : saveFailed ? (
          <p className="checks-alert" role="alert">
            {translate(CODES.notSaved)}
          </p>
        ) : null}
        <div className="checks-editor__actions">
          <button type="button" className="planner-button" data-testid="unit-code-submit" disabled={locked || input.text.trim() === ''} onClick={submit}>
            {translate(CODES.submit)}
          </button>
          <button type="button" className="planner-button" disabled={saving} onClick={onClose}>
            {translate(COMMON.cancel)}
          </button>
        </div>
      </div>
    </Modal>
  );
}
