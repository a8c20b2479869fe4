// The pallet planner's state and its one worker per run, apart from the view
// so that runs, replies and the apply are tested without a page.
//
// A reply counts only while the dialog is open, for the latest run, and while
// the project's JSON text is still the text the run started from; anything
// else is dropped. Every reply ends its worker, as do a stop, any change of
// the inputs and closing.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { CargoItem, PalletizeResult, PalletPreset, PalletSpec, PlanningEngine, Project } from '../../engine';
import type { PalletsReply, PalletsWorkerHandle } from '../../workers';
import { PALLET_TEXTS } from './messages';

/** The spec fields the form edits; the preset follows from them. */
export type PalletSpecField = Exclude<keyof PalletSpec, 'preset'>;

export interface PalletPlannerState {
  /** Chosen row ids, in the project's row order. */
  readonly selected: readonly string[];
  readonly spec: PalletSpec;
  readonly mixed: boolean;
  readonly running: boolean;
  readonly saving: boolean;
  readonly result: PalletizeResult | null;
  /** Index of the shown pallet of the result. */
  readonly shown: number;
  /** A source text (or an engine text already rendered), translated when shown. */
  readonly message: string;
  /** Rises with every run and every stop; a reply of an earlier run is dropped. */
  readonly run: number;
}

export interface PalletPlannerPorts {
  readonly engine: PlanningEngine;
  /** The engine compiled once on the page; the worker instantiates its own copy. */
  readonly module: WebAssembly.Module;
  /** A new pallets worker; throws when none can be started. */
  readonly createWorker: () => PalletsWorkerHandle;
  /** The interface locale at the start of a run. */
  readonly language: () => string;
  /** The planner's apply: true once stored. */
  readonly onApply: (cargo: readonly CargoItem[], sourceProject: string) => Promise<boolean> | boolean;
  readonly onClose: () => void;
}

/** Rows the palletizer takes: boxes that are not pallets already. */
export function isEligibleRow(row: CargoItem): boolean {
  return row.shape === 'box' && row.pallet === undefined;
}

export function eligibleRows(project: Project): CargoItem[] {
  return project.cargo.filter(isEligibleRow);
}

/** The pallet rows of a result, wherever they stand in it. */
function palletRowsOf(result: PalletizeResult): CargoItem[] {
  return [...result.cargo, ...result.pallets].filter((row) => row.pallet !== undefined);
}

/** The text of `project` as a run keeps it and as the worker echoes it. */
const textOf = (project: Project): string => JSON.stringify(project);

interface Run {
  readonly run: number;
  readonly worker: PalletsWorkerHandle;
  readonly source: string;
}

const CLEARED = { running: false, result: null, shown: 0 } as const;

export class PalletPlannerModel {
  readonly store: StoreApi<PalletPlannerState>;
  readonly presets: readonly PalletPreset[];
  private current: Run | undefined;
  private open = true;
  private project: Project;

  constructor(
    private readonly ports: PalletPlannerPorts,
    project: Project,
  ) {
    this.project = project;
    this.presets = ports.engine.palletPresets();
    const first = this.presets[0];
    if (first === undefined) throw new Error('The engine offers no pallet presets.');
    this.store = createStore<PalletPlannerState>()(() => ({
      selected: eligibleRows(project).map((row) => row.id),
      spec: { ...first.spec },
      mixed: false,
      running: false,
      saving: false,
      result: null,
      shown: 0,
      message: '',
      run: 0,
    }));
  }

  private get state(): PalletPlannerState {
    return this.store.getState();
  }

  private set(fields: Partial<PalletPlannerState>): void {
    this.store.setState(fields);
  }

  /** The rendered project moved on: the choice keeps only eligible rows, a run stops and the result goes. */
  setProject(project: Project): void {
    const before = this.project;
    this.project = project;
    if (before === project) return;
    const eligible = new Set(eligibleRows(project).map((row) => row.id));
    const selected = this.state.selected.filter((id) => eligible.has(id));
    if (textOf(before) === textOf(project)) {
      if (selected.length !== this.state.selected.length) this.set({ selected });
      return;
    }
    this.end();
    this.set({ ...CLEARED, selected });
  }

  /** A spec field edited: the pallet is now a custom one. An emptied field counts as 0, except the unknown tare. */
  setSpecField(field: PalletSpecField, value: number | null): void {
    const next = field === 'tareWeight' ? value : (value ?? 0);
    this.end();
    this.set({ ...CLEARED, message: '', spec: { ...this.state.spec, [field]: next, preset: 'custom' } });
  }

  /** A preset copies its spec; "custom" keeps the current values. */
  choosePreset(id: PalletSpec['preset']): void {
    const preset = this.presets.find((entry) => entry.id === id);
    const spec: PalletSpec = preset === undefined ? { ...this.state.spec, preset: 'custom' } : { ...preset.spec };
    this.end();
    this.set({ ...CLEARED, message: '', spec });
  }

  toggleRow(id: string): void {
    const chosen = new Set(this.state.selected);
    if (chosen.has(id)) chosen.delete(id);
    else chosen.add(id);
    this.end();
    this.set({ ...CLEARED, selected: eligibleRows(this.project).map((row) => row.id).filter((row) => chosen.has(row)) });
  }

  setMixed(mixed: boolean): void {
    this.end();
    this.set({ ...CLEARED, mixed });
  }

  showPallet(index: number): void {
    const count = this.state.result?.pallets.length ?? 0;
    if (Number.isInteger(index) && index >= 0 && index < count) this.set({ shown: index });
  }

  canCalculate(disabled: boolean): boolean {
    const { saving, running, selected } = this.state;
    return !disabled && !saving && !running && selected.length > 0;
  }

  calculate(disabled = false): void {
    if (!this.canCalculate(disabled)) return;
    this.end();
    const state = this.state;
    const run = state.run + 1;
    const source = textOf(this.project);
    this.set({ ...CLEARED, message: '', running: true, run });
    let worker: PalletsWorkerHandle;
    try {
      worker = this.ports.createWorker();
    } catch {
      this.set({ running: false, message: PALLET_TEXTS.couldNotCalculate });
      return;
    }
    const current: Run = { run, worker, source };
    this.current = current;
    worker.onmessage = (event) => this.reply(current, event.data);
    worker.onerror = () => {
      worker.terminate();
      if (this.counts(current)) this.fail(PALLET_TEXTS.couldNotCalculate);
    };
    try {
      worker.postMessage({
        module: this.ports.module,
        request: {
          project: structuredClone(this.project),
          language: this.ports.language(),
          options: { selectedCargoIds: [...state.selected], spec: { ...state.spec }, mixed: state.mixed },
        },
      });
    } catch {
      this.fail(PALLET_TEXTS.couldNotCalculate);
    }
  }

  /** The stop button: the run ends and its reply no longer counts. */
  stop(): void {
    if (!this.state.running) return;
    this.end();
    this.set({ running: false, run: this.state.run + 1 });
  }

  canApply(disabled: boolean): boolean {
    const { result, saving, running } = this.state;
    return !disabled && !saving && !running && result !== null && result.pallets.length > 0 && result.unplaced.length === 0;
  }

  async apply(disabled = false): Promise<void> {
    if (!this.canApply(disabled)) return;
    const result = this.state.result as PalletizeResult;
    // A preview of an older project is never applied.
    if (textOf(this.project) !== result.sourceProject) return;
    this.set({ saving: true, message: '' });
    let applied = false;
    try {
      applied = await this.ports.onApply(result.cargo, result.sourceProject);
    } catch {
      applied = false;
    }
    this.set({ saving: false });
    if (applied) this.close();
    else if (this.open) this.set({ message: PALLET_TEXTS.couldNotSave });
  }

  /** Cancel and the dialog's own close: not while saving. */
  close(): void {
    if (!this.open || this.state.saving) return;
    this.dispose();
    this.ports.onClose();
  }

  /** The dialog leaves the page: the run ends and late replies are dropped. */
  dispose(): void {
    this.open = false;
    this.end();
  }

  private end(): void {
    const current = this.current;
    this.current = undefined;
    current?.worker.terminate();
  }

  private counts(current: Run): boolean {
    return this.open && this.current === current && this.state.run === current.run && textOf(this.project) === current.source;
  }

  private fail(message: string): void {
    this.end();
    this.set({ running: false, message });
  }

  private reply(current: Run, reply: PalletsReply): void {
    current.worker.terminate();
    if (!this.counts(current)) return;
    this.current = undefined;
    if (reply !== null && typeof reply === 'object' && 'error' in reply && typeof reply.error === 'string') {
      this.set({ running: false, message: reply.error });
      return;
    }
    const result = reply !== null && typeof reply === 'object' && 'result' in reply ? reply.result : undefined;
    if (result === undefined || !Array.isArray(result.cargo) || !Array.isArray(result.pallets) || !Array.isArray(result.unplaced)) {
      this.set({ running: false, message: PALLET_TEXTS.couldNotCalculate });
      return;
    }
    const { engine } = this.ports;
    if (result.sourceProject !== current.source || palletRowsOf(result).some((row) => !engine.isValidPalletRow(row))) {
      this.set({ running: false, message: PALLET_TEXTS.failedValidation });
      return;
    }
    this.set({ running: false, result, shown: 0 });
  }
}
