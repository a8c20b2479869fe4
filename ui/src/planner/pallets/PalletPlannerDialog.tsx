// The pallet planner: rows and pallet type, the run in its own worker, the
// preview pallet by pallet, and the explicit apply. The state and the worker
// live in the model; this renders it.
import { useEffect, useState } from 'react';
import { useStore } from 'zustand';
import type { CargoItem, PalletizeResult, PalletSpec, PlanningEngine, Project } from '../../engine';
import { currentLocale, translate } from '../../i18n';
import { Modal } from '../../shell';
import { MetricInput, useMeasurements, type Quantity } from '../../units';
import { createPalletsWorker, type PalletsWorkerHandle } from '../../workers';
import { PALLET_TEXTS } from './messages';
import { eligibleRows, PalletPlannerModel, type PalletPlannerState, type PalletSpecField } from './model';
import { DIGITS, PalletBalanceSummary, PalletContents, PalletFigures, PalletPreview } from './PalletViews';
import './pallets.css';

export interface PalletPlannerDialogProps {
  readonly project: Project;
  readonly disabled: boolean;
  readonly onApply: (cargo: readonly CargoItem[], sourceProject: string) => Promise<boolean> | boolean;
  readonly onClose: () => void;
  readonly engine: PlanningEngine;
  readonly module: WebAssembly.Module;
  readonly createWorker?: () => PalletsWorkerHandle;
}

interface SpecInput {
  readonly field: PalletSpecField;
  readonly label: string;
  readonly quantity: Quantity;
  readonly min: number;
  readonly step?: number;
}

const SPEC_INPUTS: readonly SpecInput[] = [
  { field: 'length', label: PALLET_TEXTS.length, quantity: 'length', min: 0.01, step: 0.01 },
  { field: 'width', label: PALLET_TEXTS.width, quantity: 'length', min: 0.01, step: 0.01 },
  { field: 'deckHeight', label: PALLET_TEXTS.deckHeight, quantity: 'length', min: 0.01, step: 0.01 },
  { field: 'tareWeight', label: PALLET_TEXTS.tare, quantity: 'mass', min: 0 },
  { field: 'maxHeight', label: PALLET_TEXTS.maxHeight, quantity: 'length', min: 0.01 },
  { field: 'maxGrossWeight', label: PALLET_TEXTS.maxGross, quantity: 'mass', min: 0.01 },
  { field: 'gap', label: PALLET_TEXTS.gap, quantity: 'length', min: 0 },
];

/** The EUR reference in the project's units. */
const EUR = { length: 120, width: 80, tare: 25 } as const;

export function PalletPlannerDialog(props: PalletPlannerDialogProps) {
  const { project, engine, disabled } = props;
  const [model] = useState(
    () =>
      new PalletPlannerModel(
        {
          engine,
          module: props.module,
          createWorker: props.createWorker ?? createPalletsWorker,
          language: () => currentLocale(),
          onApply: (cargo, source) => props.onApply(cargo, source),
          onClose: () => props.onClose(),
        },
        project,
      ),
  );
  useEffect(() => () => model.dispose(), [model]);
  useEffect(() => model.setProject(project), [model, project]);
  const state = useStore(model.store);
  const rows = eligibleRows(project);

  return (
    <Modal title={translate(PALLET_TEXTS.title)} wide onClose={() => model.close()}>
      <div className="pallet-dialog" data-testid="pallet-planner">
        <p className="pallet-dialog__note">{translate(PALLET_TEXTS.intro)}</p>
        <RowChooser rows={rows} model={model} state={state} disabled={disabled} />
        <label className="pallet-dialog__check">
          <input type="checkbox" checked={state.mixed} disabled={disabled} onChange={(event) => model.setMixed(event.target.checked)} />
          <span>
            {translate(PALLET_TEXTS.mixed)}
            <small>{translate(PALLET_TEXTS.mixedHint)}</small>
          </span>
        </label>
        <SpecFields model={model} spec={state.spec} disabled={disabled} />
        <div className="pallet-dialog__run">
          <button
            type="button"
            className="planner-button planner-button--primary"
            data-testid="pallet-calculate"
            disabled={!model.canCalculate(disabled)}
            onClick={() => model.calculate(disabled)}
          >
            {translate(state.running ? PALLET_TEXTS.building : PALLET_TEXTS.calculate)}
          </button>
          {state.running ? (
            <button type="button" className="planner-button" onClick={() => model.stop()}>
              {translate(PALLET_TEXTS.stop)}
            </button>
          ) : null}
        </div>
        {state.result ? <Preview engine={engine} model={model} result={state.result} shown={state.shown} /> : null}
        {state.message !== '' ? (
          <p className="pallet-dialog__message" role="alert">
            {translate(state.message)}
          </p>
        ) : null}
        <div className="pallet-dialog__footer">
          <button type="button" className="planner-button" disabled={state.saving} onClick={() => model.close()}>
            {translate(PALLET_TEXTS.cancel)}
          </button>
          <button
            type="button"
            className="planner-button planner-button--primary"
            data-testid="pallet-apply"
            disabled={!model.canApply(disabled)}
            onClick={() => void model.apply(disabled)}
          >
            {translate(state.saving ? PALLET_TEXTS.saving : PALLET_TEXTS.apply)}
          </button>
        </div>
      </div>
    </Modal>
  );
}

interface RowChooserProps {
  readonly rows: readonly CargoItem[];
  readonly model: PalletPlannerModel;
  readonly state: PalletPlannerState;
  readonly disabled: boolean;
}

function RowChooser({ rows, model, state, disabled }: RowChooserProps) {
  const m = useMeasurements();
  const n = (value: number) => m.n(value, 'length', DIGITS);
  return (
    <fieldset className="pallet-dialog__rows">
      <legend>{translate(PALLET_TEXTS.selectCargo)}</legend>
      {rows.length === 0 ? (
        <p className="pallet-dialog__note" data-testid="pallet-no-rows">
          {translate(PALLET_TEXTS.noEligible)}
        </p>
      ) : (
        rows.map((row) => (
          <label key={row.id} className="pallet-dialog__check" data-row={row.id}>
            <input type="checkbox" checked={state.selected.includes(row.id)} disabled={disabled} onChange={() => model.toggleRow(row.id)} />
            <span>
              {row.name}
              <small>
                {row.quantity} {translate(PALLET_TEXTS.places)} · {n(row.length)} × {n(row.width)} × {n(row.height)} {m.u('length')}
              </small>
            </span>
          </label>
        ))
      )}
    </fieldset>
  );
}

function SpecFields({ model, spec, disabled }: { readonly model: PalletPlannerModel; readonly spec: PalletSpec; readonly disabled: boolean }) {
  const m = useMeasurements();
  return (
    <fieldset className="pallet-dialog__spec">
      <label className="pallet-dialog__field">
        <span>{translate(PALLET_TEXTS.size)}</span>
        <select
          data-testid="pallet-preset"
          value={spec.preset}
          disabled={disabled}
          onChange={(event) => model.choosePreset(event.target.value as PalletSpec['preset'])}
        >
          {model.presets.map((preset) => (
            <option key={preset.id} value={preset.id}>
              {preset.name}
            </option>
          ))}
          <option value="custom">{translate(PALLET_TEXTS.custom)}</option>
        </select>
      </label>
      <div className="pallet-dialog__grid">
        {SPEC_INPUTS.map((input) => (
          <label key={input.field} className="pallet-dialog__field">
            <span>
              {translate(input.label)}, {m.u(input.quantity)}
            </span>
            <MetricInput
              data-field={input.field}
              quantity={input.quantity}
              value={spec[input.field]}
              min={input.min}
              step={input.step}
              precision={DIGITS}
              disabled={disabled}
              placeholder={input.field === 'tareWeight' ? translate(PALLET_TEXTS.unknown) : undefined}
              onChange={(value) => model.setSpecField(input.field, value)}
            />
          </label>
        ))}
      </div>
      <p className="pallet-dialog__note">
        {m.system === 'imperial'
          ? translate(PALLET_TEXTS.eurImperial, {
              p0: m.n(EUR.length, 'length', DIGITS),
              p1: m.n(EUR.width, 'length', DIGITS),
              p2: m.n(EUR.tare, 'mass', DIGITS),
            })
          : translate(PALLET_TEXTS.eurMetric)}
      </p>
      <p className="pallet-dialog__note">{translate(PALLET_TEXTS.upright)}</p>
    </fieldset>
  );
}

interface PreviewProps {
  readonly engine: PlanningEngine;
  readonly model: PalletPlannerModel;
  readonly result: PalletizeResult;
  readonly shown: number;
}

function Preview({ engine, model, result, shown }: PreviewProps) {
  const row = result.pallets[shown];
  return (
    <section className="pallet-dialog__preview" data-testid="pallet-preview">
      <h3>{translate(PALLET_TEXTS.preview)}</h3>
      <p>{translate(PALLET_TEXTS.counts, { p0: result.sourceUnits, p1: result.pallets.length, p2: result.unplaced.length })}</p>
      {result.warnings.map((warning, index) => (
        <p key={index} className="pallet-dialog__note">
          {translate(warning)}
        </p>
      ))}
      {result.unplaced.length > 0 ? (
        <p className="pallet-dialog__message" role="alert">
          {translate(PALLET_TEXTS.notAllFits)}
        </p>
      ) : null}
      {result.pallets.length > 0 ? (
        <label className="pallet-dialog__field">
          <span>{translate(PALLET_TEXTS.previewPallet)}</span>
          <select value={shown} onChange={(event) => model.showPallet(Number(event.target.value))}>
            {result.pallets.map((pallet, index) => (
              <option key={pallet.id} value={index}>
                {`${pallet.name} · ${pallet.pallet?.items.length ?? 0} ${translate(PALLET_TEXTS.places)}`}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      {row?.pallet !== undefined ? (
        <div className="pallet-dialog__pallet" data-pallet={row.id}>
          <PalletFigures row={row} pallet={row.pallet} />
          <PalletBalanceSummary pallet={row.pallet} engine={engine} />
          <PalletPreview key={row.id} pallet={row.pallet} />
          <PalletContents pallet={row.pallet} />
        </div>
      ) : null}
    </section>
  );
}
