// The planner's engine runs: one packing worker at a time, each run
// remembering what it started from, and a reply applied only while it still
// fits the workspace. Superseding is by termination plus the worker identity
// and epoch checks; staleness of inputs by the fingerprint, stored plan and
// history position checks. Every plan reaches the workspace through the write
// path, which verifies it before anything is stored.
import { translateText } from '../../i18n';
import {
  canonicalJson,
  sourceText,
  type AxleCandidate,
  type AxleOptimization,
  type LayoutAlternatives,
  type LayoutCandidate,
  type Plan,
  type PlanningEngine,
  type Project,
} from '../../engine';
import type { PackingOperation, PackingReply, PackingRequest, PackingWorkerHandle } from '../../workers';
import {
  activeProjectOf,
  commitProjectChange,
  commitUndoableChange,
  filledReason,
  historyVersion,
  isSearchSnapshotValid,
  pushUndo,
  REASONS,
  takeSearchSnapshot,
  undoSnapshot,
  type PlannerState,
  type PlannerStore,
  type RunState,
  type WritePorts,
} from '../state';
import { RUN_MESSAGES } from './messages';

export interface PlanningRunPorts {
  readonly store: PlannerStore;
  readonly engine: PlanningEngine;
  /** The engine compiled once on the page; each worker instantiates its own copy. */
  readonly module: WebAssembly.Module;
  /** A new packing worker; throws when none can be started. */
  readonly createWorker: () => PackingWorkerHandle;
  /** The current time as ISO text, for the write path. */
  readonly now?: () => string;
  readonly savedAt?: () => number;
}

/** No run in flight. */
const NOT_RUNNING: Partial<RunState> = Object.freeze({ calculating: false, improving: false, axleSearching: false, attempts: 0 });
/** No run in flight and nothing waiting for review. */
const STOPPED: Partial<RunState> = Object.freeze({ ...NOT_RUNNING, pendingImprovement: null, pendingAxle: null });

interface Run {
  readonly operation: PackingOperation;
  readonly worker: PackingWorkerHandle;
  readonly epoch: number;
  readonly projectId: string;
  readonly version: string | undefined;
  /** The stored plan a search started from; a result is kept only while it is still stored. */
  readonly plan: Plan | undefined;
}

/** A filled source text: the toast shows it in the current language and follows switches. */
const filled = (key: string, params: Readonly<Record<string, number>>): string => translateText('ru', key, params);

/** A candidate's title as text (the engine's message in its source form). */
const titleText = (title: LayoutCandidate['title']): string => (typeof title === 'string' ? title : sourceText(title));

/** Whether the project has cargo and no validation message; otherwise the toast says why. */
export function canPlan(engine: Pick<PlanningEngine, 'validateProject'>, state: Pick<PlannerState, 'notify'>, project: Project): boolean {
  if (project.cargo.length === 0) {
    state.notify(RUN_MESSAGES.firstAddCargo, 'warning');
    return false;
  }
  let first: string | undefined;
  try {
    first = engine.validateProject(project)[0];
  } catch {
    state.notify(RUN_MESSAGES.calculationFailed, 'warning');
    return false;
  }
  if (first !== undefined) state.notify(first, 'warning');
  return first === undefined;
}

export class PlanningRuns {
  private current: Run | undefined;
  private writing: Promise<void> = Promise.resolve();
  /** The write path's ports; its `stopRuns` is this object's. */
  readonly write: WritePorts;

  constructor(private readonly ports: PlanningRunPorts) {
    const { store, engine, now, savedAt } = ports;
    this.write = { store, engine, stopRuns: () => this.stopRuns(), ...(now ? { now } : {}), ...(savedAt ? { savedAt } : {}) };
  }

  /** Resolves once the last result handed to the write path is written or refused. */
  settled(): Promise<void> {
    return this.writing;
  }

  /** The operation in flight, if any. */
  running(): PackingOperation | undefined {
    return this.current?.operation;
  }

  private get state() {
    return this.ports.store.getState();
  }

  /** The calculate button: stops a calculation in flight without a toast, else calculates the active project. */
  calculateButton(): boolean {
    if (this.state.run.calculating) {
      this.cancel();
      return false;
    }
    return this.calculateLayout(activeProjectOf(this.state.workspace));
  }

  /** Calculates a plan for the project; answers whether a worker was started. */
  calculateLayout(project: Project): boolean {
    const state = this.state;
    if (!state.canEdit() || !canPlan(this.ports.engine, state, project)) return false;
    return this.start('calculate', project, undefined, project);
  }

  /** Searches layout alternatives of the active project's current plan. */
  searchImprovements(): boolean {
    return this.startSearch('optimize');
  }

  /** Searches a plan of the active project with better balanced axle loads. */
  balanceAxles(): boolean {
    return this.startSearch('optimize-axles');
  }

  /** Stores a candidate of the pending improvement result. */
  async acceptImprovement(candidate: LayoutCandidate): Promise<boolean> {
    const { store, engine } = this.ports;
    const pending = this.state.run.pendingImprovement;
    const project = activeProjectOf(this.state.workspace);
    // The candidate must come from the result under review: any other plan
    // object would be stored under the improvement's reason unchecked.
    if (
      pending === null ||
      !pending.result.candidates.includes(candidate) ||
      pending.result.fingerprint !== engine.planFingerprint(project) ||
      !isSearchSnapshotValid(engine, this.state, pending.snapshot)
    ) {
      this.state.patchRun({ pendingImprovement: null, pendingAxle: null });
      this.state.notify(RUN_MESSAGES.dataChanged, 'warning');
      return false;
    }
    const reason = filledReason(REASONS.improvementAccepted, titleText(candidate.title));
    if (!(await commitUndoableChange(this.write, { project, plan: candidate.plan, reason }))) return false;
    store.getState().patchRun({ pendingImprovement: null, pendingAxle: null });
    store.getState().patch({ visibleStep: Infinity });
    store.getState().notify(RUN_MESSAGES.improvementAccepted, 'success');
    return true;
  }

  /** Stores a candidate of the pending axle result. */
  async acceptAxleBalancing(candidate: AxleCandidate): Promise<boolean> {
    const { store, engine } = this.ports;
    const pending = this.state.run.pendingAxle;
    if (pending === null || !pending.result.candidates.includes(candidate) || !isSearchSnapshotValid(engine, this.state, pending.snapshot)) {
      this.state.patchRun({ pendingAxle: null });
      this.state.notify(RUN_MESSAGES.dataChanged, 'warning');
      return false;
    }
    const project = activeProjectOf(this.state.workspace);
    if (!(await commitUndoableChange(this.write, { project, plan: candidate.plan, reason: REASONS.axleBalancing }))) return false;
    store.getState().patchRun({ pendingAxle: null });
    store.getState().patch({ visibleStep: Infinity });
    store.getState().notify(RUN_MESSAGES.axleBalancingApplied, 'success');
    return true;
  }

  /** The stop button of a search: the current plan stays as it is. */
  stopSearch(): void {
    this.terminate();
    this.state.patchRun(NOT_RUNNING);
    this.state.notify(RUN_MESSAGES.searchStopped);
  }

  /** Ends the run in flight without a notice; reviews already open stay. */
  cancel(): void {
    this.terminate();
    this.state.patchRun(NOT_RUNNING);
  }

  /** Ends every engine activity: the run in flight, its flags and the results waiting for review. */
  stopRuns(): void {
    this.terminate();
    this.state.patchRun(STOPPED);
  }

  private terminate(): void {
    const run = this.current;
    this.current = undefined;
    run?.worker.terminate();
  }

  private startSearch(operation: 'optimize' | 'optimize-axles'): boolean {
    const state = this.state;
    if (!state.canEdit() || state.run.calculating) return false;
    const project = activeProjectOf(state.workspace);
    const plan = state.workspace.plans[project.id];
    if (!this.ports.engine.isCurrentPlan(project, plan)) return false;
    return this.start(operation, project, plan, { operation, project, current: plan });
  }

  private start(operation: PackingOperation, project: Project, plan: Plan | undefined, request: PackingRequest): boolean {
    const { store } = this.ports;
    this.terminate();
    const flags: Partial<RunState> =
      operation === 'calculate'
        ? { calculating: true, improving: false, axleSearching: false, attempts: 0 }
        : operation === 'optimize'
          ? { calculating: true, improving: true, axleSearching: false, attempts: 0 }
          : { calculating: true, improving: false, axleSearching: true, attempts: 0, pendingAxle: null };
    store.getState().patchRun(flags);
    store.getState().patch({ playing: false });
    const { epoch } = store.getState();
    const version = historyVersion(store.getState(), project.id);
    let worker: PackingWorkerHandle;
    try {
      worker = this.ports.createWorker();
    } catch {
      store.getState().patchRun(NOT_RUNNING);
      this.failed(operation);
      return false;
    }
    const run: Run = { operation, worker, epoch, projectId: project.id, version, plan };
    this.current = run;
    worker.onmessage = (event) => this.reply(run, event.data);
    worker.onerror = () => this.workerFailed(run);
    try {
      worker.postMessage({ module: this.ports.module, request });
    } catch {
      this.workerFailed(run);
      return false;
    }
    return true;
  }

  /** True when the run is still the one in flight in the same workspace; a stale run's worker is ended. */
  private live(run: Run): boolean {
    if (this.current === run && this.state.epoch === run.epoch) return true;
    run.worker.terminate();
    if (this.current === run) {
      this.current = undefined;
      this.state.patchRun(NOT_RUNNING);
    }
    return false;
  }

  /** The run's final reply arrived: its worker is ended and the flags cleared. */
  private finish(run: Run): void {
    this.current = undefined;
    run.worker.terminate();
    this.state.patchRun(NOT_RUNNING);
  }

  private reply(run: Run, reply: PackingReply): void {
    if (!this.live(run)) return;
    if ('progress' in reply) {
      this.state.patchRun({ attempts: reply.progress });
      return;
    }
    this.finish(run);
    if ('error' in reply) {
      // The worker's texts are catalogue texts (English or source); the toast translates them.
      this.state.notify(reply.error, 'warning');
    } else if ('result' in reply && run.operation === 'calculate') {
      this.writing = this.storeResult(run, reply.result);
    } else if ('optimization' in reply && run.operation === 'optimize') {
      if (this.searchStillFits(run, reply.optimization.fingerprint)) this.offer('pendingImprovement', reply.optimization);
    } else if ('axleOptimization' in reply && run.operation === 'optimize-axles') {
      if (this.searchStillFits(run, reply.axleOptimization.fingerprint)) this.offer('pendingAxle', reply.axleOptimization);
    }
  }

  private offer(key: 'pendingImprovement', result: LayoutAlternatives): void;
  private offer(key: 'pendingAxle', result: AxleOptimization): void;
  private offer(key: 'pendingImprovement' | 'pendingAxle', result: LayoutAlternatives | AxleOptimization): void {
    const snapshot = takeSearchSnapshot(this.ports.engine, this.state);
    this.state.patchRun({ [key]: { result, snapshot } } as Partial<RunState>);
  }

  private async storeResult(run: Run, plan: Plan): Promise<void> {
    const { store, engine } = this.ports;
    const before = store.getState();
    const project = before.workspace.projects.find((candidate) => candidate.id === run.projectId);
    // Inputs changed while the worker ran: the user recalculates; no notice.
    if (project === undefined) return;
    if (engine.planFingerprint(project) !== plan.fingerprint) return;
    if (historyVersion(before, project.id) !== run.version) return;
    const previous = before.workspace.plans[project.id];
    const snapshot = undoSnapshot(project, previous);
    if (!(await commitProjectChange(this.write, { project, plan, reason: REASONS.recalculated }))) return;
    const state = store.getState();
    // A first plan, or the same placements again, leaves nothing to undo.
    if (previous !== undefined && canonicalJson(previous.placements) !== canonicalJson(plan.placements)) {
      state.patch({ undoStack: pushUndo(state.undoStack, snapshot) });
    }
    const vehicles = Math.max(1, project.equipment.count);
    state.patch({
      visibleStep: Infinity,
      containerIndex: Math.min(state.containerIndex, vehicles - 1),
      selectedUnitId: null,
      selectedCargoId: null,
    });
    const placed = plan.placements.length;
    if (plan.unplaced.length > 0) state.notify(filled(RUN_MESSAGES.placedSome, { p0: placed, p1: placed + plan.unplaced.length }), 'warning');
    else state.notify(filled(RUN_MESSAGES.placedAll, { p0: placed }), 'success');
  }

  /** The active project is still the one searched, with the same inputs, stored plan object and history position. */
  private searchStillFits(run: Run, fingerprint: string): boolean {
    const state = this.state;
    const project = activeProjectOf(state.workspace);
    return (
      project.id === run.projectId &&
      run.plan !== undefined &&
      state.workspace.plans[project.id] === run.plan &&
      historyVersion(state, project.id) === run.version &&
      this.ports.engine.planFingerprint(project) === fingerprint
    );
  }

  private workerFailed(run: Run): void {
    if (!this.live(run)) return;
    this.finish(run);
    this.failed(run.operation);
  }

  private failed(operation: PackingOperation): void {
    this.state.notify(operation === 'calculate' ? RUN_MESSAGES.calculationFailed : RUN_MESSAGES.searchInterrupted, 'warning');
  }
}
