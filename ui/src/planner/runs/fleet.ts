// The planner's side of the fleet search: the snapshot a search starts on,
// the check that a candidate still fits the workspace before it is stored,
// its apply, and the option helpers of the fleet dialog.
//
// The rules of the stored settings, amounts, dates, vehicle keys and the rate
// merge are the engine's; what is here only arranges them. A candidate is
// accepted only while the snapshot still describes the workspace, and only as
// a complete plan that verifies against the project it will be stored with.
import {
  containerAt,
  type Equipment,
  type FleetCandidate,
  type FleetComparison,
  type FleetSearchOptions,
  type FleetSearchResult,
  type Plan,
  type PlanningEngine,
  type Project,
} from '../../engine';
import {
  activeProjectOf,
  commitUndoableChange,
  isSearchSnapshotValid,
  REASONS,
  takeSearchSnapshot,
  WAIT_FOR_SAVING,
  type PlannerData,
  type PlannerState,
  type SearchSnapshot,
  type WritePorts,
} from '../state';
import { FLEET_MESSAGES, RUN_MESSAGES } from './messages';
import { canPlan } from './runs';

// ---- limits ---------------------------------------------------------------------------

export interface FleetLimits {
  readonly maxSelectedPresets: number;
  readonly maxVehicles: number;
  readonly maxAttempts: number;
  readonly maxTimeMs: number;
  readonly maxCandidates: number;
  readonly maxUnitRateCents: number;
}

/** The bounds of the stored fleet settings the search limits must stay within (the engine's record bounds). */
export const FLEET_COMPARISON_BOUNDS = Object.freeze({ maxPresetIds: 32, maxVehicles: 100, maxRateCents: 1_000_000_000_000 });

/** The most vehicles any search may use, whatever the configuration says. */
const VEHICLE_CEILING = 10;

/** Throws "Invalid fleet search configuration" unless the limits keep the search within its bounds. */
export function assertFleetSearchLimits(limits: FleetLimits): void {
  const values = [
    limits.maxSelectedPresets,
    limits.maxVehicles,
    limits.maxAttempts,
    limits.maxTimeMs,
    limits.maxCandidates,
    limits.maxUnitRateCents,
  ];
  const sound =
    values.every((value) => Number.isSafeInteger(value) && value > 0) &&
    limits.maxVehicles <= VEHICLE_CEILING &&
    limits.maxVehicles <= FLEET_COMPARISON_BOUNDS.maxVehicles &&
    limits.maxSelectedPresets + 1 <= limits.maxCandidates &&
    limits.maxSelectedPresets <= FLEET_COMPARISON_BOUNDS.maxPresetIds &&
    limits.maxUnitRateCents <= FLEET_COMPARISON_BOUNDS.maxRateCents;
  if (!sound) throw new Error(FLEET_MESSAGES.invalidConfiguration);
}

export const FleetSearchLimits: FleetLimits = Object.freeze({
  maxSelectedPresets: 4,
  maxVehicles: 10,
  maxAttempts: 36,
  maxTimeMs: 12_000,
  maxCandidates: 12,
  maxUnitRateCents: 100_000_000,
});

// A bad configuration stops the planner before anything runs on it.
assertFleetSearchLimits(FleetSearchLimits);

export const FLEET_CURRENCIES = Object.freeze(['EUR', 'USD'] as const);
export type FleetCurrency = (typeof FLEET_CURRENCIES)[number];

const isCurrency = (value: unknown): value is FleetCurrency => FLEET_CURRENCIES.includes(value as FleetCurrency);

// ---- vehicle keys -----------------------------------------------------------------------

type Catalogue = Pick<PlanningEngine, 'transportPresetIds'>;

/** The prefix of the key of a body that is no catalogue preset. */
export const BODY_KEY_PREFIX = 'body:v1:';

const isCatalogPresetId = (engine: Catalogue, id: unknown): boolean => typeof id === 'string' && engine.transportPresetIds().includes(id);

/** The key a vehicle's rate is kept under: its catalogue preset id, or its dimensions, door and payload. */
export function fleetBodyKey(engine: Pick<PlanningEngine, 'fleetVehicleKey'>, vehicle: Equipment): string {
  return engine.fleetVehicleKey(vehicle);
}

/** A rate key of older settings: neither a catalogue preset id nor a body key. */
export function isLegacyRateKey(engine: Catalogue, key: string): boolean {
  return !isCatalogPresetId(engine, key) && !key.startsWith(BODY_KEY_PREFIX);
}

/** The project's vehicles, one per unit of its equipment count. */
export function fleetVehicles(project: Project): Equipment[] {
  return Array.from({ length: Math.max(1, project.equipment.count) }, (_, index) => containerAt(project, index));
}

/** The keys a rate may be given for: the chosen presets, then the body key of each of the project's vehicles. */
export function fleetRateKeys(
  engine: Pick<PlanningEngine, 'fleetVehicleKey'>,
  project: Project,
  presetIds: readonly string[],
): string[] {
  const keys = new Set(presetIds);
  for (const vehicle of fleetVehicles(project)) keys.add(fleetBodyKey(engine, vehicle));
  return [...keys];
}

// ---- options --------------------------------------------------------------------------------

type OptionEngine = Pick<PlanningEngine, 'transportPresetIds' | 'fleetVehicleKey' | 'isCentAmount' | 'isCalendarDate'>;

export type FleetOptionsCheck =
  | { readonly ok: true; readonly options: FleetSearchOptions }
  | { readonly ok: false; /** Source text. */ readonly message: string };

const refused = (message: string): FleetOptionsCheck => ({ ok: false, message });

const isRecord = (value: unknown): value is Readonly<Record<string, unknown>> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** An object of plain data: no array, no class instance, no exotic prototype. */
function isPlainObject(value: unknown): value is object {
  if (!isRecord(value)) return false;
  const prototype: unknown = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

/** An own data property of `value`, written so that no key (`__proto__` included) reaches a prototype. */
function define(target: Record<string, number>, key: string, value: number): void {
  Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
}

/** The rates of a checked record, or undefined when one key or amount is refused. */
function checkedRates(engine: OptionEngine, rates: unknown, keys: readonly string[]): Record<string, number> | undefined {
  if (!isPlainObject(rates)) return undefined;
  const out = Object.create(null) as Record<string, number>;
  for (const key of Reflect.ownKeys(rates)) {
    // A symbol or an accessor is no data the settings could hold.
    if (typeof key !== 'string') return undefined;
    const property = Object.getOwnPropertyDescriptor(rates, key);
    if (property === undefined || !('value' in property) || !keys.includes(key)) return undefined;
    const amount: unknown = property.value;
    if (typeof amount !== 'number' || !engine.isCentAmount(amount, FleetSearchLimits.maxUnitRateCents)) return undefined;
    define(out, key, Math.round(amount * 100) / 100);
  }
  return out;
}

/** The options checked for a search of `project`, normalised (amounts rounded to cents), or the first rule's message. */
export function validateFleetOptions(engine: OptionEngine, project: Project, options: unknown): FleetOptionsCheck {
  const given = isRecord(options) ? options : {};
  const presetIds = given.presetIds;
  if (
    !Array.isArray(presetIds) ||
    presetIds.length < 1 ||
    presetIds.length > FleetSearchLimits.maxSelectedPresets ||
    new Set(presetIds).size !== presetIds.length ||
    !presetIds.every((id) => isCatalogPresetId(engine, id))
  ) {
    return refused(FLEET_MESSAGES.checkPresets);
  }
  const ids = presetIds as readonly string[];
  const { maxVehicles } = given;
  const vehiclesFit = typeof maxVehicles === 'number' && maxVehicles >= 1 && maxVehicles <= FleetSearchLimits.maxVehicles;
  if (!vehiclesFit || !Number.isSafeInteger(maxVehicles)) {
    return refused(FLEET_MESSAGES.checkMaxVehicles);
  }
  const { objective, currency, rateDate } = given;
  if (
    (objective !== 'units' && objective !== 'cost') ||
    !isCurrency(currency) ||
    typeof rateDate !== 'string' ||
    !engine.isCalendarDate(rateDate)
  ) {
    return refused(FLEET_MESSAGES.checkObjective);
  }
  const rates = checkedRates(engine, given.rates, fleetRateKeys(engine, project, ids));
  if (rates === undefined) return refused(FLEET_MESSAGES.checkRates);
  if (objective === 'cost' && Object.keys(rates).length === 0) return refused(FLEET_MESSAGES.enterRate);
  return { ok: true, options: { presetIds: [...ids], maxVehicles, objective, rates, currency, rateDate } };
}

/** What the saved settings needed changing before they could be used again. */
export type FleetOptionIssue =
  | { readonly code: 'unknown_presets'; readonly ids: readonly string[] }
  | { readonly code: 'too_many_presets'; readonly saved: number; readonly limit: number }
  | { readonly code: 'max_vehicles_limit'; readonly saved: number; readonly limit: number }
  | { readonly code: 'unsupported_currency'; readonly currency: string }
  /** `limit` in currency units. */
  | { readonly code: 'rate_over_limit'; readonly key: string; readonly value: number; readonly limit: number }
  | { readonly code: 'legacy_rate'; readonly key: string; readonly value: number }
  | { readonly code: 'cost_without_rates' };

export interface RestoredFleetOptions {
  readonly options: FleetSearchOptions;
  readonly issues: readonly FleetOptionIssue[];
}

/**
 * The options a project's saved settings give today, with what had to change;
 * undefined when the saved record fails its check or the result is still not
 * valid.
 */
export function restoreFleetOptions(
  engine: OptionEngine & Pick<PlanningEngine, 'isValidFleetComparison'>,
  project: Project,
  saved: unknown,
  defaultPresetIds: readonly string[],
): RestoredFleetOptions | undefined {
  if (!engine.isValidFleetComparison(saved)) return undefined;
  const comparison = saved as FleetComparison;
  const issues: FleetOptionIssue[] = [];
  const limit = FleetSearchLimits.maxSelectedPresets;

  const known = comparison.presetIds.filter((id) => isCatalogPresetId(engine, id));
  const unknown = comparison.presetIds.filter((id) => !isCatalogPresetId(engine, id));
  if (unknown.length > 0) issues.push({ code: 'unknown_presets', ids: unknown });
  if (known.length > limit) issues.push({ code: 'too_many_presets', saved: known.length, limit });
  const chosen = known.length > 0 ? known : defaultPresetIds.filter((id) => isCatalogPresetId(engine, id));
  const presetIds = chosen.slice(0, limit);

  let maxVehicles = comparison.maxVehicles;
  if (maxVehicles > FleetSearchLimits.maxVehicles) {
    issues.push({ code: 'max_vehicles_limit', saved: maxVehicles, limit: FleetSearchLimits.maxVehicles });
    maxVehicles = FleetSearchLimits.maxVehicles;
  }

  const rates = Object.create(null) as Record<string, number>;
  let currency: FleetCurrency = 'EUR';
  if (!isCurrency(comparison.currency)) {
    issues.push({ code: 'unsupported_currency', currency: comparison.currency });
  } else {
    currency = comparison.currency;
    const keys = fleetRateKeys(engine, project, presetIds);
    const legacy: [string, number][] = [];
    for (const [key, value] of Object.entries(comparison.rates)) {
      if (keys.includes(key)) {
        if (engine.isCentAmount(value, FleetSearchLimits.maxUnitRateCents)) define(rates, key, value);
        else issues.push({ code: 'rate_over_limit', key, value, limit: FleetSearchLimits.maxUnitRateCents / 100 });
      } else if (isLegacyRateKey(engine, key)) {
        legacy.push([key, value]);
      }
    }
    // A shared rate of older settings is offered again only where a vehicle of that preset has none of its own.
    const vehicles = fleetVehicles(project);
    for (const [key, value] of legacy) {
      const unpriced = vehicles.some((vehicle) => vehicle.preset === key && !(fleetBodyKey(engine, vehicle) in rates));
      if (unpriced) issues.push({ code: 'legacy_rate', key, value });
    }
  }

  let objective = comparison.objective;
  if (objective === 'cost' && Object.keys(rates).length === 0) {
    issues.push({ code: 'cost_without_rates' });
    objective = 'units';
  }
  const { rateDate } = comparison;
  const checked = validateFleetOptions(engine, project, { presetIds, maxVehicles, objective, rates, currency, rateDate });
  return checked.ok ? { options: checked.options, issues } : undefined;
}

// ---- candidates -------------------------------------------------------------------------------

type Ranked = Pick<FleetCandidate, 'id' | 'unplaced' | 'vehicleCount' | 'transportCost' | 'fill' | 'current'>;

const order = (a: number, b: number): number => (a < b ? -1 : a > b ? 1 : 0);

/** A known cost first, then the lower one. */
function byCost(a: Ranked, b: Ranked): number {
  if ((a.transportCost === null) !== (b.transportCost === null)) return a.transportCost === null ? 1 : -1;
  return a.transportCost === null || b.transportCost === null ? 0 : order(a.transportCost, b.transportCost);
}

/**
 * The ranking of two candidates under an objective: negative when `a` comes
 * first. Complete fleets first, then fewer unplaced units; the cost objective
 * weighs a known, lower cost before the vehicle count, the units objective
 * after it; then the fuller fleet, the current fleet, and the id.
 */
export function compareFleetCandidates(a: Ranked, b: Ranked, objective: FleetSearchOptions['objective']): number {
  return (
    order(a.unplaced > 0 ? 1 : 0, b.unplaced > 0 ? 1 : 0) ||
    order(a.unplaced, b.unplaced) ||
    (objective === 'cost' ? byCost(a, b) : 0) ||
    order(a.vehicleCount, b.vehicleCount) ||
    (objective === 'units' ? byCost(a, b) : 0) ||
    order(b.fill, a.fill) ||
    order(a.current ? 0 : 1, b.current ? 0 : 1) ||
    (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)
  );
}

/** A plan is stored and belongs to the project as it is: the current fleet's plan is accepted already. */
export function currentPlanLocked(engine: Pick<PlanningEngine, 'fingerprintMatches'>, project: Project, plan: Plan | undefined): boolean {
  return plan !== undefined && engine.fingerprintMatches(project, plan.fingerprint);
}

type SnapshotState = Pick<PlannerData, 'workspace' | 'epoch'>;

/** The project with the candidate's vehicles: its equipment, and its vehicle list or none. */
function withCandidateVehicles(project: Project, candidate: FleetCandidate): Project {
  const { containers: _previous, ...rest } = project;
  const { equipment, containers } = candidate.project;
  return containers === undefined ? { ...rest, equipment } : { ...rest, equipment, containers };
}

/**
 * The active project with the candidate's vehicles, ready to be stored with
 * the candidate's plan; undefined when the workspace is no longer the one
 * searched, the candidate is not one of the result's, the options or the
 * candidate do not hold, or the plan does not verify.
 */
export function checkFleetCandidate(
  engine: PlanningEngine,
  state: SnapshotState,
  snapshot: SearchSnapshot | null | undefined,
  candidate: FleetCandidate,
  result: FleetSearchResult,
): Project | undefined {
  try {
    if (!isSearchSnapshotValid(engine, state, snapshot)) return undefined;
    if (result.fingerprint !== snapshot.fingerprint) return undefined;
    const project = activeProjectOf(state.workspace);
    if (!result.candidates.includes(candidate) || candidate.project.id !== project.id) return undefined;
    if (!engine.isValidFleetComparison(result.options)) return undefined;
    const options = validateFleetOptions(engine, project, result.options);
    if (!options.ok || candidate.vehicleCount > options.options.maxVehicles) return undefined;
    if (candidate.current && currentPlanLocked(engine, project, state.workspace.plans[project.id])) return undefined;
    const next = withCandidateVehicles(project, candidate);
    const fingerprint = engine.planFingerprint(next);
    const { plan } = candidate;
    const sound =
      fingerprint === engine.planFingerprint(candidate.project) &&
      fingerprint === plan.fingerprint &&
      candidate.unplaced === 0 &&
      plan.unplaced.length === 0 &&
      candidate.placed === plan.placements.length &&
      candidate.vehicleCount === next.equipment.count &&
      engine.validateProject(next).length === 0 &&
      engine.verifyPlan(next, plan);
    return sound ? next : undefined;
  } catch {
    return undefined;
  }
}

// ---- the search flow --------------------------------------------------------------------------

/** A refusal of takeFleetSnapshot; its message is a source text for the toast. */
export class FleetSnapshotError extends Error {
  override readonly name = 'FleetSnapshotError';
}

export class FleetSearch {
  private applyRunning = false;

  /** `write` are the planning runs' write ports: their `stopRuns` ends every engine run. */
  constructor(private readonly write: WritePorts) {}

  private get state(): PlannerState {
    return this.write.store.getState();
  }

  /** Whether an apply is being written. */
  applying(): boolean {
    return this.applyRunning;
  }

  /** The "Find transport" button: fixes the snapshot, stops every run and opens the dialog. */
  startFleetSearch(): boolean {
    const state = this.state;
    if (!state.canEdit() || state.run.calculating) return false;
    const project = activeProjectOf(state.workspace);
    if (!canPlan(this.write.engine, state, project)) return false;
    try {
      this.takeFleetSnapshot(project);
    } catch (error) {
      state.notify(error instanceof Error && error.message !== '' ? error.message : RUN_MESSAGES.dataChanged, 'warning');
      return false;
    }
    this.write.stopRuns();
    this.state.patch({ playing: false });
    this.state.openModal({ type: 'fleet' });
    return true;
  }

  /**
   * Stores a snapshot of the active project as the fleet snapshot; throws
   * FleetSnapshotError when editing is closed or the latest stored project is
   * not the `rendered` one any more.
   */
  takeFleetSnapshot(rendered: Project): SearchSnapshot {
    const state = this.state;
    if (!state.canEdit()) throw new FleetSnapshotError(WAIT_FOR_SAVING);
    const { engine } = this.write;
    const latest = activeProjectOf(state.workspace);
    if (latest.id !== rendered.id || engine.planFingerprint(latest) !== engine.planFingerprint(rendered)) {
      throw new FleetSnapshotError(RUN_MESSAGES.dataChanged);
    }
    const snapshot = takeSearchSnapshot(engine, state);
    state.patch({ fleetSnapshot: snapshot });
    return snapshot;
  }

  /** Clears the snapshot and closes the dialog. */
  closeFleetSearch(): void {
    const state = this.state;
    state.patch(state.modal?.type === 'fleet' ? { fleetSnapshot: null, modal: null } : { fleetSnapshot: null });
  }

  /**
   * Stores a candidate of a search result with the project's vehicles and
   * settings; answers whether it was written. A candidate that no longer fits
   * the workspace closes the dialog with the data-changed notice.
   */
  async applyFleetCandidate(candidate: FleetCandidate, result: FleetSearchResult): Promise<boolean> {
    if (this.applyRunning || !this.state.canEdit()) return false;
    this.applyRunning = true;
    try {
      return await this.apply(candidate, result);
    } finally {
      this.applyRunning = false;
    }
  }

  private async apply(candidate: FleetCandidate, result: FleetSearchResult): Promise<boolean> {
    const { engine } = this.write;
    const state = this.state;
    const active = activeProjectOf(state.workspace);
    const built = checkFleetCandidate(engine, state, state.fleetSnapshot, candidate, result);
    const options = built === undefined ? undefined : validateFleetOptions(engine, active, result.options);
    if (built === undefined || options === undefined || !options.ok) {
      this.closeWithNotice();
      return false;
    }
    const { presetIds } = options.options;
    const fleetComparison = engine.mergeFleetComparison(active.fleetComparison, options.options, fleetRateKeys(engine, active, presetIds));
    const updatedAt = this.write.now ? this.write.now() : new Date().toISOString();
    const project: Project = { ...built, fleetComparison, updatedAt };
    if (!(await commitUndoableChange(this.write, { project, plan: candidate.plan, reason: REASONS.fleetApplied }))) return false;
    this.write.stopRuns();
    const after = this.state;
    after.patch({
      containerIndex: 0,
      visibleStep: Infinity,
      selectedUnitId: null,
      selectedCargoId: null,
      playing: false,
      fleetSnapshot: null,
      ...(after.modal?.type === 'fleet' ? { modal: null } : {}),
    });
    after.notify(FLEET_MESSAGES.applied, 'success');
    return true;
  }

  private closeWithNotice(): void {
    this.closeFleetSearch();
    this.state.notify(RUN_MESSAGES.dataChanged, 'warning');
  }

  /**
   * While the dialog is open and no apply runs, every change of the active
   * project, its stored plan or the histories re-checks the snapshot; one that
   * no longer holds closes the dialog. Answers the unsubscribe.
   */
  watch(): () => void {
    return this.write.store.subscribe((state, previous) => {
      if (this.applyRunning || state.modal?.type !== 'fleet') return;
      const project = activeProjectOf(state.workspace);
      const before = activeProjectOf(previous.workspace);
      const unchanged =
        project === before &&
        state.workspace.plans[project.id] === previous.workspace.plans[before.id] &&
        state.workspace.histories === previous.workspace.histories &&
        state.epoch === previous.epoch &&
        state.fleetSnapshot === previous.fleetSnapshot &&
        previous.modal?.type === 'fleet';
      if (unchanged) return;
      if (isSearchSnapshotValid(this.write.engine, state, state.fleetSnapshot)) return;
      this.closeWithNotice();
    });
  }
}
