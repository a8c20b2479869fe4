// The fleet dialog's state and its one search worker, apart from the view so
// that the search, its replies and its timer are tested without a page.
//
// A reply counts only while the dialog is open, for the latest run, from the
// current worker, and while the project still has the id and inputs the run
// copied; anything else is dropped without a word.
import { createStore, type StoreApi } from 'zustand/vanilla';
import {
  type Equipment,
  type FleetCandidate,
  type FleetSearchResult,
  type PlanningEngine,
  type Project,
} from '../../engine';
import type { FleetReply, FleetWorkerHandle } from '../../workers';
import {
  compareFleetCandidates,
  fleetBodyKey,
  FleetSearchLimits,
  fleetVehicles,
  restoreFleetOptions,
  validateFleetOptions,
  type FleetCurrency,
  type FleetOptionIssue,
} from '../runs';
import { FLEET_TEXTS } from './messages';

/** The most search errors the dialog lists. */
export const SHOWN_ERRORS = 12;
/** How long a search may go without its final reply: the engine's budget and a margin. */
export const FLEET_TIMEOUT_MS = FleetSearchLimits.maxTimeMs + 5_000;

const ROAD_DEFAULTS = ['truck', 'mega', 'curtain'] as const;
const SEA_DEFAULTS = ['20dc', '40dc', '40hc'] as const;

export type Objective = 'units' | 'cost';

export interface FleetDialogState {
  readonly presetIds: readonly string[];
  readonly search: string;
  /** As typed. */
  readonly maxVehicles: string;
  readonly objective: Objective;
  /** Rate key → the amount as typed. */
  readonly rates: Readonly<Record<string, string>>;
  readonly currency: FleetCurrency;
  readonly rateDate: string;
  readonly running: boolean;
  readonly applying: boolean;
  readonly progress: { readonly attempts: number; readonly total: number };
  readonly result: FleetSearchResult | null;
  readonly selectedId: string | null;
  /** Source texts, translated when shown. */
  readonly error: string;
  readonly status: string;
  /** Rises with every compare; a reply of an earlier run is dropped. */
  readonly run: number;
  /** What the saved settings needed changing; shown until the options change. */
  readonly issues: readonly FleetOptionIssue[];
  /** The saved settings' currency (EUR without any): amounts of the issues are written in it. */
  readonly savedCurrency: string;
}

export interface FleetDialogPorts {
  readonly engine: PlanningEngine;
  /** The engine compiled once on the page; the worker instantiates its own copy. */
  readonly module: WebAssembly.Module;
  /** A new fleet-selection worker; throws when none can be started. */
  readonly createWorker: () => FleetWorkerHandle;
  /** The planner's snapshot of the search start; throws with a source text when it is refused. */
  readonly onSearchStart: () => void;
  /** The planner's apply: true once stored. */
  readonly onApply: (candidate: FleetCandidate, result: FleetSearchResult) => Promise<boolean> | boolean;
  readonly onClose: () => void;
  /** The current time: today's local date is taken from it. */
  readonly now: () => Date;
}

/** YYYY-MM-DD of the local calendar day of `date`. */
export function localDate(date: Date): string {
  const pad = (value: number) => String(value).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/**
 * The presets a new comparison starts with: those of the project's vehicles,
 * then three road bodies when one of them is a road vehicle of the
 * catalogue, else three sea containers; without repeats, the first four.
 */
export function defaultFleetPresetIds(engine: PlanningEngine, project: Project): string[] {
  const entries = fleetVehicles(project)
    .map((vehicle) => engine.findCatalogPreset(vehicle.preset))
    .filter((entry) => entry !== undefined);
  const own = entries.map((entry) => entry.equipment.preset);
  const road = entries.some((entry) => entry.category === 'road');
  return [...new Set([...own, ...(road ? ROAD_DEFAULTS : SEA_DEFAULTS)])].slice(0, FleetSearchLimits.maxSelectedPresets);
}

export interface RateRow {
  readonly key: string;
  readonly body: Equipment;
  /** Numbers (from 1) of the project's vehicles priced by this row; none for a chosen preset alone. */
  readonly vehicles: readonly number[];
}

/** One row per chosen catalogue preset, then one per distinct body key of the project's vehicles. */
export function fleetRateRows(engine: PlanningEngine, project: Project, presetIds: readonly string[]): RateRow[] {
  const rows = new Map<string, { body: Equipment; vehicles: number[] }>();
  for (const id of presetIds) {
    const entry = engine.findCatalogPreset(id);
    if (entry !== undefined) rows.set(id, { body: entry.equipment, vehicles: [] });
  }
  fleetVehicles(project).forEach((vehicle, index) => {
    const key = fleetBodyKey(engine, vehicle);
    const row = rows.get(key);
    if (row === undefined) rows.set(key, { body: vehicle, vehicles: [index + 1] });
    else row.vehicles.push(index + 1);
  });
  return [...rows].map(([key, row]) => ({ key, ...row }));
}

/** A typed rate as an amount: a finite number not below zero, else nothing. */
export function usableRate(text: string | undefined): number | undefined {
  if (text === undefined || text.trim() === '') return undefined;
  const value = Number(text.trim());
  return Number.isFinite(value) && value >= 0 ? value : undefined;
}

/** The candidates in the order of their objective. */
export function rankedCandidates(result: FleetSearchResult): FleetCandidate[] {
  return [...result.candidates].sort((a, b) => compareFleetCandidates(a, b, result.options.objective));
}

/** A candidate the options accept as a full answer: everything placed, within the vehicle limit, priced for the cost objective. */
export function isEligible(candidate: FleetCandidate, result: FleetSearchResult): boolean {
  return (
    candidate.unplaced === 0 &&
    candidate.vehicleCount <= result.options.maxVehicles &&
    (result.options.objective !== 'cost' || candidate.transportCost !== null)
  );
}

/** The best evaluated candidate, if any is eligible. */
export function bestCandidate(result: FleetSearchResult): FleetCandidate | undefined {
  return rankedCandidates(result).find((candidate) => isEligible(candidate, result));
}

/** Amounts in a currency through the locale's currency format, else the number and the code. */
export function formatAmount(value: number, currency: string, locale: string): string {
  try {
    return new Intl.NumberFormat(locale, { style: 'currency', currency }).format(value);
  } catch {
    return `${value} ${currency}`;
  }
}

const EMPTY_RATES: Readonly<Record<string, string>> = Object.freeze(Object.create(null) as Record<string, string>);

/** The typed rates with `key` set to `text`; an object without prototype, so any key is only a key. */
function withRate(rates: Readonly<Record<string, string>>, key: string, text: string): Record<string, string> {
  const out = Object.create(null) as Record<string, string>;
  for (const name of Object.keys(rates)) out[name] = rates[name] as string;
  Object.defineProperty(out, key, { value: text, enumerable: true, writable: true, configurable: true });
  return out;
}

/** The dialog's opening state: the restored saved settings with their issues, or the defaults. */
export function openingState(engine: PlanningEngine, project: Project, today: string): FleetDialogState {
  const defaults = defaultFleetPresetIds(engine, project);
  const saved = project.fleetComparison;
  const restored = saved === undefined ? undefined : restoreFleetOptions(engine, project, saved, defaults);
  const options = restored?.options ?? {
    presetIds: defaults,
    maxVehicles: FleetSearchLimits.maxVehicles,
    objective: 'units' as const,
    rates: {},
    currency: 'EUR' as const,
    rateDate: today,
  };
  let rates: Record<string, string> = Object.create(null) as Record<string, string>;
  for (const [key, value] of Object.entries(options.rates)) rates = withRate(rates, key, String(value));
  return {
    presetIds: options.presetIds,
    search: '',
    maxVehicles: String(options.maxVehicles),
    objective: options.objective,
    rates,
    currency: options.currency,
    rateDate: options.rateDate,
    running: false,
    applying: false,
    progress: { attempts: 0, total: FleetSearchLimits.maxAttempts },
    result: null,
    selectedId: null,
    error: '',
    status: '',
    run: 0,
    issues: restored?.issues ?? [],
    savedCurrency: saved?.currency ?? 'EUR',
  };
}

/** The fields an option change clears: the result, the selection and the messages. */
const CLEARED = { result: null, selectedId: null, error: '', status: '' } as const;

interface Search {
  readonly run: number;
  readonly worker: FleetWorkerHandle;
  readonly projectId: string;
  readonly fingerprint: string;
  readonly timer: ReturnType<typeof setTimeout>;
}

export class FleetDialogModel {
  readonly store: StoreApi<FleetDialogState>;
  private search: Search | undefined;
  private open = true;
  private project: Project;

  constructor(
    private readonly ports: FleetDialogPorts,
    project: Project,
  ) {
    this.project = project;
    this.store = createStore<FleetDialogState>()(() => openingState(ports.engine, project, localDate(ports.now())));
  }

  private get state(): FleetDialogState {
    return this.store.getState();
  }

  private set(fields: Partial<FleetDialogState>): void {
    this.store.setState(fields);
  }

  /** Any change of the options: the search stops, and result, selection and messages go. */
  private change(fields: Partial<FleetDialogState>): void {
    this.end();
    this.set({ ...CLEARED, running: false, ...fields });
  }

  togglePreset(id: string): void {
    const { presetIds } = this.state;
    if (presetIds.includes(id)) this.change({ presetIds: presetIds.filter((other) => other !== id) });
    else if (presetIds.length < FleetSearchLimits.maxSelectedPresets) this.change({ presetIds: [...presetIds, id] });
  }

  setSearch(search: string): void {
    this.set({ search });
  }

  setMaxVehicles(text: string): void {
    this.change({ maxVehicles: text });
  }

  setObjective(objective: Objective): void {
    this.change({ objective });
  }

  setRate(key: string, text: string): void {
    this.change({ rates: withRate(this.state.rates, key, text) });
  }

  /** Rates are in one currency and never converted: a new currency empties them. */
  setCurrency(currency: FleetCurrency): void {
    if (currency === this.state.currency) return;
    this.change({ currency, rates: EMPTY_RATES, objective: 'units' });
  }

  setRateDate(rateDate: string): void {
    this.change({ rateDate });
  }

  select(id: string): void {
    this.set({ selectedId: id });
  }

  /** Whether any row holds a usable rate: only then is the cost objective offered. */
  hasUsableRate(): boolean {
    const { rates } = this.state;
    return Object.keys(rates).some((key) => usableRate(rates[key]) !== undefined);
  }

  /** Whether Compare may run now (besides the dialog's own disabled state). */
  canCompare(): boolean {
    const state = this.state;
    return !state.running && !state.applying && state.presetIds.length > 0 && (state.objective !== 'cost' || this.hasUsableRate());
  }

  /** The rendered project moved on: a run stops and its result goes; a change that was not an apply is reported. */
  setProject(project: Project): void {
    const before = this.project;
    this.project = project;
    if (before === project) return;
    const { engine } = this.ports;
    if (before.id === project.id && engine.planFingerprint(before) === engine.planFingerprint(project)) return;
    this.end();
    this.set({ running: false, result: null, selectedId: null, ...(this.state.applying ? {} : { error: FLEET_TEXTS.dataChanged, status: '' }) });
  }

  compare(): void {
    if (!this.canCompare()) return;
    const state = this.state;
    const rates = Object.create(null) as Record<string, number>;
    let formValid = state.rateDate !== '';
    for (const key of Object.keys(state.rates)) {
      const text = (state.rates[key] as string).trim();
      if (text === '') continue;
      const value = Number(text);
      if (!Number.isFinite(value)) formValid = false;
      Object.defineProperty(rates, key, { value, enumerable: true, writable: true, configurable: true });
    }
    const maxVehicles = state.maxVehicles.trim() === '' ? Number.NaN : Number(state.maxVehicles);
    if (!formValid) {
      this.set({ ...CLEARED, error: FLEET_TEXTS.checkSettings });
      return;
    }
    const { engine } = this.ports;
    const checked = validateFleetOptions(engine, this.project, {
      presetIds: state.presetIds,
      maxVehicles,
      objective: state.objective,
      rates,
      currency: state.currency,
      rateDate: state.rateDate,
    });
    if (!checked.ok) {
      this.set({ ...CLEARED, error: checked.message || FLEET_TEXTS.checkSettings });
      return;
    }
    this.end();
    const run = state.run + 1;
    const project = structuredClone(this.project);
    const fingerprint = engine.planFingerprint(this.project);
    this.set({ ...CLEARED, running: true, run, progress: { attempts: 0, total: FleetSearchLimits.maxAttempts } });
    try {
      this.ports.onSearchStart();
    } catch (error) {
      this.set({ running: false, error: error instanceof Error && error.message !== '' ? error.message : FLEET_TEXTS.couldNotStart });
      return;
    }
    let worker: FleetWorkerHandle;
    try {
      worker = this.ports.createWorker();
    } catch {
      this.set({ running: false, error: FLEET_TEXTS.couldNotStart });
      return;
    }
    const timer = setTimeout(() => this.timedOut(run), FLEET_TIMEOUT_MS);
    const search: Search = { run, worker, projectId: project.id, fingerprint, timer };
    this.search = search;
    worker.onmessage = (event) => this.reply(search, event.data);
    worker.onerror = () => {
      if (this.counts(search)) this.fail(FLEET_TEXTS.couldNotComplete);
    };
    try {
      worker.postMessage({ module: this.ports.module, request: { project, options: checked.options } });
    } catch {
      this.fail(FLEET_TEXTS.couldNotStart);
    }
  }

  /** The stop button: the current plan stays. */
  stop(): void {
    if (!this.state.running) return;
    this.end();
    this.set({ running: false, status: FLEET_TEXTS.cancelled });
  }

  /** Whether the selected candidate may be applied (the dialog's own disabled state aside). */
  canApply(currentPlanLocked: boolean): boolean {
    const { result, selectedId, running, applying } = this.state;
    const candidate = result?.candidates.find((c) => c.id === selectedId);
    if (result == null || candidate === undefined || running || applying) return false;
    return candidate.unplaced === 0 && candidate.vehicleCount <= result.options.maxVehicles && !(candidate.current && currentPlanLocked);
  }

  async apply(currentPlanLocked: boolean): Promise<void> {
    if (!this.canApply(currentPlanLocked)) return;
    const { result, selectedId } = this.state;
    const candidate = result?.candidates.find((c) => c.id === selectedId);
    if (result == null || candidate === undefined) return;
    this.set({ applying: true, error: '', status: '' });
    try {
      const applied = await this.ports.onApply(candidate, result);
      this.set({ applying: false });
      if (applied) this.close();
      else this.set({ error: FLEET_TEXTS.notApplied });
    } catch (error) {
      this.set({ applying: false, error: error instanceof Error && error.message !== '' ? error.message : FLEET_TEXTS.couldNotApply });
    }
  }

  /** Closing ends the search. */
  close(): void {
    if (!this.open) return;
    this.dispose();
    this.ports.onClose();
  }

  /** The dialog leaves the page: the search ends and late replies are dropped. */
  dispose(): void {
    this.open = false;
    this.end();
  }

  private end(): void {
    const search = this.search;
    this.search = undefined;
    if (search === undefined) return;
    clearTimeout(search.timer);
    search.worker.terminate();
  }

  private counts(search: Search): boolean {
    if (!this.open || this.search !== search || this.state.run !== search.run) {
      search.worker.terminate();
      return false;
    }
    const { engine } = this.ports;
    return this.project.id === search.projectId && engine.planFingerprint(this.project) === search.fingerprint;
  }

  private fail(error: string): void {
    this.end();
    this.set({ running: false, error });
  }

  private timedOut(run: number): void {
    if (this.search?.run === run) this.fail(FLEET_TEXTS.timeLimit);
  }

  private reply(search: Search, reply: FleetReply): void {
    if (!this.counts(search)) return;
    if ('progress' in reply) {
      this.set({ progress: reply.progress });
      return;
    }
    if ('error' in reply) {
      this.fail(reply.error);
      return;
    }
    const { result } = reply;
    if (result.fingerprint !== search.fingerprint || !Array.isArray(result.candidates)) {
      this.fail(FLEET_TEXTS.couldNotComplete);
      return;
    }
    this.end();
    const first = result.candidates.find((candidate) => isEligible(candidate, result)) ?? result.candidates[0];
    this.set({ running: false, result, selectedId: first?.id ?? null });
  }
}
