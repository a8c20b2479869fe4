// The securing case editor: one case's data, its check against the current
// plan, and its save. The dialog remembers the state key it opened with; once
// the key changes it is stale and only closes.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { Plan, PlanningEngine, Project, SecuringCase, SecuringCaseResult, SecuringData } from '../../engine';
import { translate } from '../../i18n';
import { Modal } from '../../shell';
import { MetricInput } from '../../units';
import { ExternalLink } from '../equipment';
import { placementsById, rowsById, unitOptionLabel, useNumberText } from './format';
import { COMMON, SECURING } from './texts';

export interface SecuringCaseEditorProps {
  readonly engine: PlanningEngine;
  readonly project: Project;
  readonly plan: Plan | undefined;
  /** The state key now. */
  readonly stateKey: string;
  /** The state key the dialog opened with. */
  readonly openedKey: string;
  readonly initial: SecuringCase;
  readonly isNew: boolean;
  readonly workbook: SecuringData;
  /** The stored case's evaluation, when there is one. */
  readonly result: SecuringCaseResult | undefined;
  readonly disabled: boolean;
  readonly saveFailed: boolean;
  readonly onSave: (entry: SecuringCase) => Promise<void>;
  readonly onClose: () => void;
}

const TEXT_LIMIT = 500;
const NAME_LIMIT = 120;

type Confirmation = keyof SecuringCase['confirmations'];
const CONFIRMATIONS: readonly (readonly [Confirmation, string])[] = [
  ['roadMode', SECURING.roadMode],
  ['rigidBody', SECURING.rigidBody],
  ['fullBaseContact', SECURING.fullBaseContact],
  ['packagingAndEdges', SECURING.packagingAndEdges],
  ['independentAnchors', SECURING.independentAnchors],
  ['symmetricPaths', SECURING.symmetricPaths],
  ['forwardToClosedEnd', SECURING.forwardToClosedEnd],
];

export function SecuringCaseEditor(props: SecuringCaseEditorProps) {
  const { engine, project, plan, stateKey, openedKey, isNew, workbook, result, disabled, saveFailed, onSave, onClose } = props;
  const reference = engine.securingReference();
  const number = useNumberText();
  const [entry, setEntry] = useState(props.initial);
  const [checked, setChecked] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [binding, setBinding] = useState(false);
  const stale = stateKey !== openedKey;
  const latest = useRef({ stateKey, project, plan });
  latest.current = { stateKey, project, plan };
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );
  const locked = disabled || stale || binding;
  const rows = useMemo(() => rowsById(project.cargo), [project.cargo]);
  const placements = useMemo(() => placementsById(plan?.placements ?? []), [plan]);
  const placed = placements.get(entry.unitId);
  const change = (next: SecuringCase) => {
    setEntry(next);
    setChecked(false);
    setMessage(null);
  };
  const set = <K extends keyof SecuringCase>(key: K, value: SecuringCase[K]) => change({ ...entry, [key]: value });
  const chooseUnit = (unitId: string) => {
    if (unitId === entry.unitId) return;
    change({ ...engine.newSecuringCase(unitId), id: entry.id, name: entry.name });
  };
  const bind = async () => {
    if (!plan || !placed) return;
    const opened = { stateKey, project, plan };
    setBinding(true);
    setMessage(null);
    let next: SecuringCase | null = null;
    let failed = false;
    try {
      const bound = await engine.bindSecuringCase(project, plan, entry.unitId, workbook.epoch);
      next = { ...entry, binding: bound };
    } catch {
      failed = true;
    }
    if (!live.current) return;
    setBinding(false);
    const now = latest.current;
    if (now.stateKey !== opened.stateKey || now.project !== opened.project || now.plan !== opened.plan) {
      setMessage(SECURING.stale);
    } else if (failed || next === null) {
      setMessage(SECURING.bindFailed);
    } else {
      setEntry(next);
      setChecked(true);
    }
  };
  const submit = () => {
    if (!engine.isValidSecuringCase(entry)) {
      setMessage(SECURING.invalid);
      return;
    }
    setMessage(null);
    void onSave(entry);
  };
  const boundCurrent = entry.binding !== null && entry.binding === props.initial.binding && result !== undefined && result.status !== 'stale';
  const status = stale ? SECURING.stale : checked || boundCurrent ? SECURING.checkedSave : SECURING.notChecked;
  // A unit of the plan, or the case's own unit when it is not placed.
  const unitChoices = [
    ...(plan?.placements ?? []).map((placement) => placement.unitId),
    ...(placements.has(entry.unitId) ? [] : [entry.unitId]),
  ];
  const restraint = entry.restraint;
  const force = (key: 'lcDaN' | 'stfDaN' | 'measuredLeftDaN' | 'measuredRightDaN', label: string) => (
    <Field label={label}>
      <MetricInput
        quantity="force"
        min={0}
        value={restraint[key]}
        placeholder={translate(COMMON.unknown)}
        onChange={(value) => set('restraint', { ...restraint, [key]: value })}
      />
    </Field>
  );
  return (
    <Modal title={translate(SECURING.dialog)} wide onClose={onClose}>
      <form
        className="checks-editor"
        data-testid="securing-editor"
        data-stale={stale}
        onSubmit={(event) => {
          event.preventDefault();
          submit();
        }}
      >
        <h3>{translate(isNew ? SECURING.newCase : SECURING.dialog)}</h3>
        <fieldset disabled={locked} className="checks-editor__fields">
          <Field label={translate(SECURING.caseName)}>
            <input name="name" maxLength={NAME_LIMIT} value={entry.name} onChange={(event) => set('name', event.target.value)} />
          </Field>
          {isNew ? (
            <Field label={translate(COMMON.cargoUnit)}>
              <select name="unit" value={entry.unitId} onChange={(event) => chooseUnit(event.target.value)}>
                {unitChoices.map((unitId) => (
                  <option key={unitId} value={unitId}>
                    {unitOptionLabel(unitId, placements.get(unitId), rows)}
                  </option>
                ))}
              </select>
            </Field>
          ) : null}
          <Field label={translate(SECURING.profile)}>
            <select
              name="profile"
              value={entry.profile ?? ''}
              onChange={(event) => set('profile', event.target.value === '' ? null : reference.profile.id)}
            >
              <option value="">—</option>
              <option value={reference.profile.id}>{translate(reference.texts.profileName ?? '')}</option>
            </select>
          </Field>
          {entry.profile ? (
            <div className="checks-note">
              <p>
                <ExternalLink url={reference.profile.sourceUrl}>{reference.profile.reference}</ExternalLink>
              </p>
              <p>
                {translate(SECURING.coefficients, {
                  p0: number(reference.profile.verticalCoefficient, 2),
                  p1: number(reference.profile.gravity, 2),
                })}
              </p>
              <ul>
                {reference.profile.directions.map((direction) => (
                  <li key={direction.key}>
                    {translate(reference.texts[`direction.${direction.key}`] ?? direction.key)}:{' '}
                    {translate(SECURING.acceleration, { p0: number(direction.coefficient, 2), p1: number(direction.safetyFactor, 2) })}
                  </li>
                ))}
              </ul>
            </div>
          ) : null}
          <Field label={translate(SECURING.vehicleReference)}>
            <input name="vehicleReference" maxLength={TEXT_LIMIT} value={entry.vehicleReference} onChange={(event) => set('vehicleReference', event.target.value)} />
          </Field>
          <fieldset className="checks-editor__group">
            <legend>{translate(SECURING.friction)}</legend>
            <Field label={translate(SECURING.frictionValue)}>
              <OptionalNumber name="friction" min={0} max={1} step={0.01} value={entry.friction.value} onChange={(value) => set('friction', { ...entry.friction, value })} />
            </Field>
            <Field label={translate(SECURING.frictionSource)}>
              <input maxLength={TEXT_LIMIT} value={entry.friction.source} onChange={(event) => set('friction', { ...entry.friction, source: event.target.value })} />
            </Field>
          </fieldset>
          <fieldset className="checks-editor__group">
            <legend>{translate(SECURING.restraint)}</legend>
            <p className="checks-note">{translate(reference.texts['note.lcStf'] ?? '')}</p>
            {force('lcDaN', translate(SECURING.lc))}
            {force('stfDaN', translate(SECURING.stf))}
            {force('measuredLeftDaN', translate(SECURING.measuredLeft))}
            {force('measuredRightDaN', translate(SECURING.measuredRight))}
            <Field label={`${translate(SECURING.angle)}, °`}>
              <OptionalNumber name="angle" min={0} max={90} step={1} value={restraint.angleDegrees} onChange={(value) => set('restraint', { ...restraint, angleDegrees: value })} />
            </Field>
            <Field label={translate(SECURING.labelReference)}>
              <input maxLength={TEXT_LIMIT} value={restraint.labelReference} onChange={(event) => set('restraint', { ...restraint, labelReference: event.target.value })} />
            </Field>
            <Field label={translate(SECURING.measurementReference)}>
              <input
                maxLength={TEXT_LIMIT}
                value={restraint.measurementReference}
                onChange={(event) => set('restraint', { ...restraint, measurementReference: event.target.value })}
              />
            </Field>
          </fieldset>
          <fieldset className="checks-editor__group">
            <legend>{translate(SECURING.anchors)}</legend>
            <Field label={translate(SECURING.anchorCapacity)}>
              <MetricInput
                quantity="force"
                min={0}
                value={entry.anchors.capacityDaN}
                placeholder={translate(COMMON.unknown)}
                onChange={(value) => set('anchors', { ...entry.anchors, capacityDaN: value })}
              />
            </Field>
            <Field label={translate(SECURING.anchorCount)}>
              <OptionalNumber name="anchorCount" min={0} max={reference.limits.anchors} step={1} value={entry.anchors.count} onChange={(value) => set('anchors', { ...entry.anchors, count: value })} />
            </Field>
            <Field label={translate(SECURING.minimumStraps)}>
              <OptionalNumber
                name="minimumStraps"
                min={0}
                max={reference.limits.referenceStraps}
                step={1}
                value={entry.minimum.straps}
                onChange={(value) => set('minimum', { ...entry.minimum, straps: value })}
              />
            </Field>
            <Field label={translate(SECURING.anchorReference)}>
              <input maxLength={TEXT_LIMIT} value={entry.anchors.reference} onChange={(event) => set('anchors', { ...entry.anchors, reference: event.target.value })} />
            </Field>
            <Field label={translate(SECURING.minimumReference)}>
              <input maxLength={TEXT_LIMIT} value={entry.minimum.reference} onChange={(event) => set('minimum', { ...entry.minimum, reference: event.target.value })} />
            </Field>
          </fieldset>
          <fieldset className="checks-editor__group">
            <legend>{translate(SECURING.scope)}</legend>
            {CONFIRMATIONS.map(([key, label]) => (
              <label key={key} className="checks-check">
                <input
                  type="checkbox"
                  name={key}
                  checked={entry.confirmations[key]}
                  onChange={(event) => set('confirmations', { ...entry.confirmations, [key]: event.target.checked })}
                />
                {translate(label)}
              </label>
            ))}
          </fieldset>
        </fieldset>
        <p className="checks-status" role="status" data-testid="securing-editor-status">
          {translate(status)}
        </p>
        {message ? (
          <p className="checks-alert" role="alert">
            {translate(message)}
          </p>
        ) : saveFailed ? (
          <p className="checks-alert" role="alert">
            {translate(SECURING.notSaved)}
          </p>
        ) : null}
        <div className="checks-editor__actions">
          <button type="button" className="planner-button" data-testid="securing-bind" disabled={locked || !plan || !placed} onClick={() => void bind()}>
            {translate(SECURING.bind)}
          </button>
          <button type="submit" className="planner-button" data-testid="securing-save" disabled={locked}>
            {translate(COMMON.save)}
          </button>
          <button type="button" className="planner-button" onClick={onClose}>
            {translate(COMMON.cancel)}
          </button>
        </div>
      </form>
    </Modal>
  );
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="checks-field">
      <span>{label}</span>
      {children}
    </label>
  );
}

/** A number that may be unknown: an empty field is null; a value outside its bounds is kept as typed and refused by the save's check. */
function OptionalNumber(props: { name: string; min: number; max: number; step: number; value: number | null; onChange: (value: number | null) => void }) {
  const { name, min, max, step, value, onChange } = props;
  const [text, setText] = useState(value === null ? '' : String(value));
  return (
    <input
      type="number"
      name={name}
      min={min}
      max={max}
      step={step}
      inputMode="decimal"
      placeholder={translate(COMMON.unknown)}
      value={text}
      onChange={(event) => {
        const next = event.target.value;
        setText(next);
        const parsed = next.trim() === '' ? null : Number(next);
        onChange(parsed === null || Number.isFinite(parsed) ? parsed : null);
      }}
    />
  );
}
