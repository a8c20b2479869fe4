// The fleet selection dialog: options, the running search, the ranked
// results with a preview, and the apply of one verified candidate. The state
// and the worker live in the model; this renders it.
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { Container, Truck } from 'lucide-react';
import type { Equipment, FleetCandidate, FleetSearchResult, Plan, PlanningEngine, Project } from '../../engine';
import { translate, useLocale } from '../../i18n';
import { Modal } from '../../shell';
import { useMeasurements } from '../../units';
import { createFleetWorker, type FleetWorkerHandle } from '../../workers';
import { equipmentDisplayName } from '../equipment';
import { FLEET_CURRENCIES, FleetSearchLimits, fleetVehicles, type FleetCurrency, type FleetOptionIssue } from '../runs';
import { FLEET_TEXTS, ISSUE_TEXTS } from './messages';
import {
  bestCandidate,
  FleetDialogModel,
  fleetRateRows,
  formatAmount,
  rankedCandidates,
  SHOWN_ERRORS,
  type FleetDialogState,
  type RateRow,
} from './model';
import './fleet.css';

export interface FleetSelectionDialogProps {
  readonly project: Project;
  readonly disabled: boolean;
  /** A plan is stored and matches the project: the current fleet is shown for comparison only. */
  readonly currentPlanLocked: boolean;
  /** The planner's snapshot of the search start (takeFleetSnapshot). */
  readonly onSearchStart: () => void;
  readonly onApply: (candidate: FleetCandidate, result: FleetSearchResult) => Promise<boolean> | boolean;
  readonly onClose: () => void;
  readonly engine: PlanningEngine;
  readonly module: WebAssembly.Module;
  readonly createWorker?: () => FleetWorkerHandle;
  readonly now?: () => Date;
  /** The preview of a candidate's project and plan (layout and quality checks). */
  readonly renderPreview?: (project: Project, plan: Plan) => ReactNode;
}

type Names = (body: Pick<Equipment, 'preset' | 'name'>) => string;

function useNames(engine: PlanningEngine): Names {
  const locale = useLocale();
  return useMemo(() => {
    const presets = engine.transportPresets();
    return (body) => equipmentDisplayName(body, presets, locale);
  }, [engine, locale]);
}

export function FleetSelectionDialog(props: FleetSelectionDialogProps) {
  const { project, engine, disabled, currentPlanLocked } = props;
  const [model] = useState(
    () =>
      new FleetDialogModel(
        {
          engine,
          module: props.module,
          createWorker: props.createWorker ?? createFleetWorker,
          onSearchStart: () => props.onSearchStart(),
          onApply: (candidate, result) => props.onApply(candidate, result),
          onClose: () => props.onClose(),
          now: props.now ?? (() => new Date()),
        },
        project,
      ),
  );
  useEffect(() => () => model.dispose(), [model]);
  useEffect(() => model.setProject(project), [model, project]);
  const state = useStore(model.store);
  const names = useNames(engine);
  const locale = useLocale();
  const { n, u } = useMeasurements();
  const rows = useMemo(() => fleetRateRows(engine, project, state.presetIds), [engine, project, state.presetIds]);
  const rowLabel = (row: RateRow): string =>
    row.vehicles.length === 0
      ? names(row.body)
      : `${names(row.body)} · ${n(row.body.length, 'length', 3)} × ${n(row.body.width, 'length', 3)} × ${n(row.body.height, 'length', 3)} ${u('length')}` +
        ` · ${n(row.body.payload, 'mass', 1)} ${u('mass')} · № ${row.vehicles.join(', ')}`;
  const pinned = (project.fixedPlacements?.length ?? 0) > 0;

  return (
    <Modal title={translate(FLEET_TEXTS.findTransport)} wide onClose={() => (state.applying ? undefined : model.close())}>
      <div className="fleet-dialog" data-testid="fleet-dialog">
        <div className="fleet-dialog__intro">
          <p>{translate(FLEET_TEXTS.introSingleType)}</p>
          <p>{translate(FLEET_TEXTS.introChecked)}</p>
          <p>{translate(FLEET_TEXTS.introAxles)}</p>
          {pinned ? <p>{translate(FLEET_TEXTS.introPinned)}</p> : null}
        </div>
        {state.issues.length > 0 ? <SavedIssues engine={engine} state={state} rows={rows} rowLabel={rowLabel} names={names} locale={locale} /> : null}
        <PresetChooser engine={engine} model={model} state={state} names={names} disabled={disabled} />
        <OptionFields model={model} state={state} rows={rows} rowLabel={rowLabel} locale={locale} disabled={disabled} />
        <div className="fleet-dialog__run">
          {state.running ? (
            <>
              <button type="button" className="planner-button" onClick={() => model.stop()}>
                {translate(FLEET_TEXTS.stop)}
              </button>
              <span role="status">{translate(FLEET_TEXTS.evaluated, { p0: state.progress.attempts, p1: state.progress.total })}</span>
              <progress max={state.progress.total} value={Math.min(state.progress.attempts, state.progress.total)} />
            </>
          ) : (
            <button
              type="button"
              className="planner-button planner-button--primary"
              data-testid="fleet-compare"
              disabled={disabled || !model.canCompare()}
              onClick={() => model.compare()}
            >
              {translate(FLEET_TEXTS.compare)}
            </button>
          )}
        </div>
        {state.error !== '' ? (
          <p className="fleet-dialog__error" role="alert">
            {translate(state.error)}
          </p>
        ) : null}
        {state.status !== '' ? (
          <p className="fleet-dialog__status" role="status">
            {translate(state.status)}
          </p>
        ) : null}
        {state.result ? (
          <Results
            engine={engine}
            model={model}
            result={state.result}
            selectedId={state.selectedId}
            names={names}
            locale={locale}
            renderPreview={props.renderPreview}
          />
        ) : null}
        <ApplyFooter model={model} state={state} disabled={disabled} currentPlanLocked={currentPlanLocked} />
      </div>
    </Modal>
  );
}

interface SavedIssuesProps {
  readonly engine: PlanningEngine;
  readonly state: FleetDialogState;
  readonly rows: readonly RateRow[];
  readonly rowLabel: (row: RateRow) => string;
  readonly names: Names;
  readonly locale: string;
}

function SavedIssues({ engine, state, rows, rowLabel, names, locale }: SavedIssuesProps) {
  const amount = (value: number) => formatAmount(value, state.savedCurrency, locale);
  const keyLabel = (key: string): string => {
    const row = rows.find((candidate) => candidate.key === key);
    if (row !== undefined) return rowLabel(row);
    const entry = engine.findCatalogPreset(key);
    return entry === undefined ? key : names(entry.equipment);
  };
  const text = (issue: FleetOptionIssue): string => {
    const key = ISSUE_TEXTS[issue.code];
    switch (issue.code) {
      case 'unknown_presets':
        return translate(key, { p0: issue.ids.join(', ') });
      case 'too_many_presets':
      case 'max_vehicles_limit':
        return translate(key, { p0: issue.saved, p1: issue.limit });
      case 'unsupported_currency':
        return translate(key, { p0: issue.currency });
      case 'rate_over_limit':
        return translate(key, { p0: amount(issue.value), p1: keyLabel(issue.key), p2: amount(issue.limit) });
      case 'legacy_rate':
        return translate(key, { p0: issue.key === 'custom' ? translate(FLEET_TEXTS.yourTransport) : issue.key, p1: amount(issue.value) });
      case 'cost_without_rates':
        return translate(key);
    }
  };
  return (
    <section className="fleet-dialog__issues" data-testid="fleet-issues">
      <p>
        <strong>{translate(FLEET_TEXTS.issuesHead)}</strong>
      </p>
      <ul>
        {state.issues.map((issue, index) => (
          <li key={index} data-code={issue.code}>
            {text(issue)}
          </li>
        ))}
      </ul>
      <p>{translate(FLEET_TEXTS.issuesTail)}</p>
    </section>
  );
}

interface PresetChooserProps {
  readonly engine: PlanningEngine;
  readonly model: FleetDialogModel;
  readonly state: FleetDialogState;
  readonly names: Names;
  readonly disabled: boolean;
}

function PresetChooser({ engine, model, state, names, disabled }: PresetChooserProps) {
  const { n, u } = useMeasurements();
  const found = useMemo(() => engine.searchTransportCatalog(state.search, 'all', names), [engine, state.search, names]);
  const limit = FleetSearchLimits.maxSelectedPresets;
  const full = state.presetIds.length >= limit;
  return (
    <fieldset className="fleet-dialog__presets">
      <label className="fleet-dialog__search">
        <span>{translate(FLEET_TEXTS.findType)}</span>
        <input
          type="search"
          value={state.search}
          placeholder={translate(FLEET_TEXTS.findPlaceholder)}
          onChange={(event) => model.setSearch(event.target.value)}
        />
      </label>
      <p className="fleet-dialog__count">{translate(FLEET_TEXTS.chooseUpTo, { p0: limit, p1: state.presetIds.length })}</p>
      {found.length === 0 ? <p className="fleet-dialog__empty">{translate(FLEET_TEXTS.noTypes)}</p> : null}
      <ul className="fleet-dialog__preset-list">
        {found.map(({ equipment: body, category }) => {
          const checked = state.presetIds.includes(body.preset);
          return (
            <li key={body.preset}>
              <label className="fleet-preset" data-preset={body.preset}>
                <input
                  type="checkbox"
                  checked={checked}
                  disabled={disabled || (!checked && full)}
                  onChange={() => model.togglePreset(body.preset)}
                />
                {category === 'road' ? <Truck aria-hidden="true" size={16} /> : <Container aria-hidden="true" size={16} />}
                <span>{names(body)}</span>
                <small>
                  {n(body.length, 'length', 3)} × {n(body.width, 'length', 3)} × {n(body.height, 'length', 3)} {u('length')} ·{' '}
                  {n(body.payload, 'mass', 1)} {u('mass')}
                </small>
              </label>
            </li>
          );
        })}
      </ul>
    </fieldset>
  );
}

interface OptionFieldsProps {
  readonly model: FleetDialogModel;
  readonly state: FleetDialogState;
  readonly rows: readonly RateRow[];
  readonly rowLabel: (row: RateRow) => string;
  readonly locale: string;
  readonly disabled: boolean;
}

function OptionFields({ model, state, rows, rowLabel, locale, disabled }: OptionFieldsProps) {
  const costOffered = model.hasUsableRate();
  const legacy = (row: RateRow) =>
    state.currency === state.savedCurrency && (state.rates[row.key] ?? '') === '' && row.vehicles.length > 0
      ? state.issues.find((issue) => issue.code === 'legacy_rate' && issue.key === row.body.preset)
      : undefined;
  return (
    <div className="fleet-dialog__options">
      <label className="fleet-dialog__field">
        <span>{translate(FLEET_TEXTS.maxVehicles)}</span>
        <input
          type="number"
          min={1}
          max={FleetSearchLimits.maxVehicles}
          step={1}
          value={state.maxVehicles}
          disabled={disabled}
          onChange={(event) => model.setMaxVehicles(event.target.value)}
        />
      </label>
      <fieldset className="fleet-dialog__objective">
        <legend>{translate(FLEET_TEXTS.objective)}</legend>
        <label>
          <input type="radio" name="fleet-objective" checked={state.objective === 'units'} disabled={disabled} onChange={() => model.setObjective('units')} />
          {translate(FLEET_TEXTS.fewerUnits)}
        </label>
        {costOffered ? (
          <label>
            <input type="radio" name="fleet-objective" checked={state.objective === 'cost'} disabled={disabled} onChange={() => model.setObjective('cost')} />
            {translate(FLEET_TEXTS.lowerCost)}
          </label>
        ) : null}
      </fieldset>
      <details className="fleet-dialog__rates" open={state.objective === 'cost' ? true : undefined}>
        <summary>{translate(FLEET_TEXTS.rates)}</summary>
        <p className="fleet-dialog__note">{translate(FLEET_TEXTS.ratesHelp)}</p>
        <div className="fleet-dialog__row">
          <label className="fleet-dialog__field">
            <span>{translate(FLEET_TEXTS.currency)}</span>
            <select value={state.currency} disabled={disabled} onChange={(event) => model.setCurrency(event.target.value as FleetCurrency)}>
              {FLEET_CURRENCIES.map((code) => (
                <option key={code} value={code}>
                  {code}
                </option>
              ))}
            </select>
          </label>
          <label className="fleet-dialog__field">
            <span>{translate(FLEET_TEXTS.rateDate)}</span>
            <input type="date" required value={state.rateDate} disabled={disabled} onChange={(event) => model.setRateDate(event.target.value)} />
          </label>
        </div>
        {rows.map((row) => {
          const previous = legacy(row);
          return (
            <div key={row.key} className="fleet-dialog__rate" data-key={row.key}>
              <label className="fleet-dialog__field">
                <span>{rowLabel(row)}</span>
                <input
                  type="number"
                  min={0}
                  max={FleetSearchLimits.maxUnitRateCents / 100}
                  step={0.01}
                  placeholder={translate(FLEET_TEXTS.notSet)}
                  value={state.rates[row.key] ?? ''}
                  disabled={disabled}
                  onChange={(event) => model.setRate(row.key, event.target.value)}
                />
              </label>
              {previous?.code === 'legacy_rate' ? (
                <button type="button" className="planner-button" disabled={disabled} onClick={() => model.setRate(row.key, String(previous.value))}>
                  {translate(FLEET_TEXTS.usePrevious, { p0: formatAmount(previous.value, state.savedCurrency, locale) })}
                </button>
              ) : null}
            </div>
          );
        })}
        <p className="fleet-dialog__note">{translate(FLEET_TEXTS.currencyClears)}</p>
      </details>
    </div>
  );
}

/** The vehicles of a candidate grouped by identical body: "2 × Van + 1 × Truck". */
export function fleetSummary(project: Project, names: Names): string {
  const vehicles = fleetVehicles(project);
  const groups = new Map<string, { body: Equipment; count: number }>();
  for (const body of vehicles) {
    const key = JSON.stringify([body.preset, body.name, body.length, body.width, body.height, body.doorWidth, body.doorHeight, body.payload, body.gap]);
    const group = groups.get(key);
    if (group === undefined) groups.set(key, { body, count: 1 });
    else group.count += 1;
  }
  return [...groups.values()].map(({ body, count }) => `${count} × ${names(body)}`).join(' + ');
}

interface ResultsProps {
  readonly engine: PlanningEngine;
  readonly model: FleetDialogModel;
  readonly result: FleetSearchResult;
  readonly selectedId: string | null;
  readonly names: Names;
  readonly locale: string;
  readonly renderPreview: ((project: Project, plan: Plan) => ReactNode) | undefined;
}

function Results({ engine, model, result, selectedId, names, locale, renderPreview }: ResultsProps) {
  const ranked = rankedCandidates(result);
  const best = bestCandidate(result);
  const { options } = result;
  const cost = options.objective === 'cost';
  const seconds = new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(result.duration / 1000);
  const fill = new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  const selected = result.candidates.find((candidate) => candidate.id === selectedId);
  const errorName = (presetId: string) => {
    if (presetId === 'current') return translate(FLEET_TEXTS.currentFleet);
    const entry = engine.findCatalogPreset(presetId);
    return entry === undefined ? presetId : names(entry.equipment);
  };
  return (
    <section className="fleet-dialog__results" data-testid="fleet-results">
      <h3>{translate(FLEET_TEXTS.results)}</h3>
      <p className="fleet-dialog__note">{translate(FLEET_TEXTS.attempts, { p0: result.attempts, p1: seconds })}</p>
      {result.limited ? <p className="fleet-dialog__note">{translate(FLEET_TEXTS.limited)}</p> : null}
      {cost ? <p className="fleet-dialog__note">{translate(FLEET_TEXTS.costDated, { p0: options.rateDate })}</p> : null}
      {best === undefined ? <p className="fleet-dialog__error">{translate(cost ? FLEET_TEXTS.noCostOption : FLEET_TEXTS.noFleet)}</p> : null}
      <ul className="fleet-dialog__cards">
        {ranked.map((candidate) => {
          const tradeOff = candidate.pareto && candidate.vehicleCount <= options.maxVehicles && candidate !== best;
          return (
            <li key={candidate.id}>
              <button
                type="button"
                className="fleet-card"
                aria-pressed={candidate.id === selectedId}
                data-candidate={candidate.id}
                onClick={() => model.select(candidate.id)}
              >
                <span className="fleet-card__badges">
                  {candidate.current ? <span className="fleet-card__badge">{translate(FLEET_TEXTS.currentFleet)}</span> : null}
                  {candidate === best ? <span className="fleet-card__badge fleet-card__badge--best">{translate(FLEET_TEXTS.best)}</span> : null}
                  {tradeOff ? <span className="fleet-card__badge">{translate(FLEET_TEXTS.tradeOff)}</span> : null}
                </span>
                <strong>{fleetSummary(candidate.project, names)}</strong>
                <span>
                  {translate(FLEET_TEXTS.transport)}: {candidate.vehicleCount} {translate(FLEET_TEXTS.pieces)}
                </span>
                <span>
                  {translate(FLEET_TEXTS.placed)}: {candidate.placed} / {candidate.placed + candidate.unplaced}
                </span>
                <span>
                  {translate(FLEET_TEXTS.fill)}: {fill.format(candidate.fill)}%
                </span>
                <span>
                  {translate(FLEET_TEXTS.cost)}:{' '}
                  {candidate.transportCost === null ? translate(FLEET_TEXTS.costUnknown) : formatAmount(candidate.transportCost, options.currency, locale)}
                </span>
                {candidate.current && candidate.vehicleCount > options.maxVehicles ? <span>{translate(FLEET_TEXTS.currentOverLimit)}</span> : null}
                {candidate.unplaced > 0 ? <span>{translate(FLEET_TEXTS.unplaced, { p0: candidate.unplaced })}</span> : null}
              </button>
            </li>
          );
        })}
      </ul>
      {result.errors.length > 0 ? (
        <details className="fleet-dialog__errors">
          <summary>{translate(FLEET_TEXTS.whyNot)}</summary>
          <ul>
            {result.errors.slice(0, SHOWN_ERRORS).map((error, index) => (
              <li key={index}>
                {error.count} × {errorName(error.presetId)}: {translate(error.reason)}
              </li>
            ))}
          </ul>
          {result.errors.length > SHOWN_ERRORS ? (
            <p className="fleet-dialog__note">{translate(FLEET_TEXTS.firstReasons, { p0: SHOWN_ERRORS, p1: result.errors.length })}</p>
          ) : null}
        </details>
      ) : null}
      {selected !== undefined ? (
        <section className="fleet-dialog__preview" data-testid="fleet-preview">
          <h4>{translate(FLEET_TEXTS.preview)}</h4>
          {renderPreview?.(selected.project, selected.plan)}
          <p className="fleet-dialog__note">{translate(FLEET_TEXTS.checkActual)}</p>
          <p className="fleet-dialog__note">{translate(FLEET_TEXTS.applyCreates)}</p>
        </section>
      ) : null}
    </section>
  );
}

interface ApplyFooterProps {
  readonly model: FleetDialogModel;
  readonly state: FleetDialogState;
  readonly disabled: boolean;
  readonly currentPlanLocked: boolean;
}

function ApplyFooter({ model, state, disabled, currentPlanLocked }: ApplyFooterProps) {
  const selected = state.result?.candidates.find((candidate) => candidate.id === state.selectedId);
  const locked = selected !== undefined && selected.current && currentPlanLocked;
  return (
    <footer className="fleet-dialog__footer">
      {locked ? (
        <p className="fleet-dialog__status" role="status" data-testid="fleet-locked">
          {translate(FLEET_TEXTS.currentLocked)}
        </p>
      ) : null}
      <button type="button" className="planner-button" disabled={state.applying} onClick={() => model.close()}>
        {translate(FLEET_TEXTS.keepPlan)}
      </button>
      <button
        type="button"
        className="planner-button planner-button--primary"
        data-testid="fleet-apply"
        disabled={disabled || !model.canApply(currentPlanLocked)}
        onClick={() => void model.apply(currentPlanLocked)}
      >
        {translate(FLEET_TEXTS.apply)}
      </button>
    </footer>
  );
}
