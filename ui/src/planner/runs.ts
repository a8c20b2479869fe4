// Planning runs on the interface side: one packing worker at a time, each
// run remembering what it started from, and a reply applied only while it
// still fits the workspace. Superseding is by termination plus the identity
// and generation checks; staleness of inputs by the fingerprint, stored plan
// and history position checks. Nothing a worker computes is stored before the
// plan passes verifyPlan here.
import { msg } from '../i18n/worker';
import type { PlanningEngine, AxleOptimization, LayoutAlternatives, Plan, Project } from '../engine';
import type { PackingOperation, PackingReply, PackingRequest, PackingWorkerHandle } from '../workers';

export const NOTICES = {
  firstAddCargo: msg('Сначала добавьте груз'),
  placedSome: msg('Размещено {p0} из {p1}. Проверьте оставшиеся места.'),
  placedAll: msg('Все места размещены: {p0}'),
  calculationFailed: msg('Не удалось выполнить расчёт. Попробуйте ещё раз.'),
  searchInterrupted: msg('Поиск прерван. Текущий план сохранён.'),
  changeRejected: msg('Изменение отклонено проверкой раскладки. Текущий план сохранён.'),
} as const;

/**
 * A text to show through `translate`: a key with parameters, or a text
 * already filled in (a worker's error joins several messages with line
 * breaks; each line is a text of its own).
 */
export interface Notice {
  readonly text: string;
  readonly params?: Readonly<Record<string, number>>;
}

/** What the runs read of the workspace, always its latest committed state. */
export interface PlanningWorkspace {
  /** Counts replacements of the whole workspace (open, restore). */
  generation(): number;
  project(id: string): Project | undefined;
  activeProject(): Project | undefined;
  storedPlan(projectId: string): Plan | undefined;
  /** The project's position in its history (e.g. the current entry's id). */
  historyPosition(projectId: string): unknown;
}

/** What a search run recorded at its start; a review later accepts a candidate only against it. */
export interface SearchStart {
  readonly generation: number;
  readonly project: Project;
  readonly plan: Plan;
  readonly historyPosition: unknown;
}

export interface PlanningRunPorts {
  readonly engine: PlanningEngine;
  /** The engine compiled once on the page; each worker instantiates its own copy. */
  readonly module: WebAssembly.Module;
  readonly createWorker: () => PackingWorkerHandle;
  readonly workspace: PlanningWorkspace;
  /** Stores a checked plan with its project (history, undo); answers whether it was stored. */
  readonly store: (project: Project, plan: Plan) => boolean;
  readonly notify: (notice: Notice) => void;
  readonly progress?: (attempts: number) => void;
  readonly offerAlternatives?: (result: LayoutAlternatives, start: SearchStart) => void;
  readonly offerAxleOptimization?: (result: AxleOptimization, start: SearchStart) => void;
  /** Called whenever no run is in flight any more. */
  readonly idle?: () => void;
}

interface Run {
  readonly operation: PackingOperation;
  readonly worker: PackingWorkerHandle;
  readonly generation: number;
  readonly projectId: string;
  readonly start: SearchStart | undefined;
  readonly historyPosition: unknown;
}

/**
 * Stores `plan` for `project` only when it verifies; a plan made for an
 * equivalent fingerprint text is first given the project's canonical one.
 */
export function commitPlan(ports: Pick<PlanningRunPorts, 'engine' | 'store' | 'notify'>, project: Project, plan: Plan): boolean {
  const { engine } = ports;
  let candidate = plan;
  try {
    if (candidate.fingerprint !== engine.planFingerprint(project)) candidate = engine.refreshPlanFingerprint(project, plan);
    if (!engine.verifyPlan(project, candidate)) throw new Error('not verified');
  } catch {
    ports.notify({ text: NOTICES.changeRejected });
    return false;
  }
  return ports.store(project, candidate);
}

export class PlanningRuns {
  private current: Run | undefined;

  constructor(private readonly ports: PlanningRunPorts) {}

  /** The operation in flight, if any. */
  running(): PackingOperation | undefined {
    return this.current?.operation;
  }

  /** Calculates a plan for the project; answers whether a worker was started. */
  calculateLayout(project: Project): boolean {
    if (project.cargo.length === 0) {
      this.ports.notify({ text: NOTICES.firstAddCargo });
      return false;
    }
    let first: string | undefined;
    try {
      first = this.ports.engine.validateProject(project)[0];
    } catch {
      this.ports.notify({ text: NOTICES.calculationFailed });
      return false;
    }
    if (first !== undefined) {
      this.ports.notify({ text: first });
      return false;
    }
    return this.start('calculate', project, undefined, project);
  }

  /** Searches layout alternatives for the active project from its current plan. */
  searchImprovements(): boolean {
    return this.startSearch('optimize');
  }

  /** Optimises the axle loads of the active project's current plan. */
  balanceAxles(): boolean {
    return this.startSearch('optimize-axles');
  }

  /** Ends the run in flight, if any, without a notice. */
  stop(): void {
    const run = this.current;
    if (run === undefined) return;
    this.current = undefined;
    run.worker.terminate();
    this.ports.idle?.();
  }

  private startSearch(operation: 'optimize' | 'optimize-axles'): boolean {
    const project = this.ports.workspace.activeProject();
    const plan = project ? this.ports.workspace.storedPlan(project.id) : undefined;
    if (project === undefined || !this.ports.engine.isCurrentPlan(project, plan)) return false;
    return this.start(operation, project, plan, { operation, project, current: plan });
  }

  private start(operation: PackingOperation, project: Project, plan: Plan | undefined, request: PackingRequest): boolean {
    const { workspace } = this.ports;
    this.stop();
    const generation = workspace.generation();
    const historyPosition = workspace.historyPosition(project.id);
    let worker: PackingWorkerHandle;
    try {
      worker = this.ports.createWorker();
    } catch {
      this.fail(operation);
      return false;
    }
    const run: Run = {
      operation,
      worker,
      generation,
      projectId: project.id,
      historyPosition,
      start: plan === undefined ? undefined : { generation, project, plan, historyPosition },
    };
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

  /** True when the run is still the one in flight; a stale run's worker is ended. */
  private live(run: Run): boolean {
    if (this.current === run && this.ports.workspace.generation() === run.generation) return true;
    run.worker.terminate();
    if (this.current === run) {
      this.current = undefined;
      this.ports.idle?.();
    }
    return false;
  }

  private reply(run: Run, reply: PackingReply): void {
    if (!this.live(run)) return;
    if ('progress' in reply) {
      this.ports.progress?.(reply.progress);
      return;
    }
    this.stop();
    if ('error' in reply) {
      this.ports.notify({ text: reply.error });
    } else if ('result' in reply && run.operation === 'calculate') {
      this.applyPlan(run, reply.result);
    } else if ('optimization' in reply && run.operation === 'optimize') {
      const start = this.searchStillFits(run, reply.optimization.fingerprint);
      if (start) this.ports.offerAlternatives?.(reply.optimization, start);
    } else if ('axleOptimization' in reply && run.operation === 'optimize-axles') {
      const start = this.searchStillFits(run, reply.axleOptimization.fingerprint);
      if (start) this.ports.offerAxleOptimization?.(reply.axleOptimization, start);
    }
  }

  private applyPlan(run: Run, plan: Plan): void {
    const { workspace, engine } = this.ports;
    const project = workspace.project(run.projectId);
    // Inputs changed while the worker ran: the user recalculates; no notice.
    if (project === undefined) return;
    if (engine.planFingerprint(project) !== plan.fingerprint) return;
    if (workspace.historyPosition(project.id) !== run.historyPosition) return;
    if (!commitPlan(this.ports, project, plan)) return;
    const placed = plan.placements.length;
    const total = placed + plan.unplaced.length;
    this.ports.notify(
      plan.unplaced.length > 0 ? { text: NOTICES.placedSome, params: { p0: placed, p1: total } } : { text: NOTICES.placedAll, params: { p0: placed } },
    );
  }

  private searchStillFits(run: Run, fingerprint: string): SearchStart | undefined {
    const { workspace, engine } = this.ports;
    const start = run.start;
    const project = workspace.project(run.projectId);
    if (start === undefined || project === undefined) return undefined;
    if (engine.planFingerprint(project) !== fingerprint) return undefined;
    if (workspace.storedPlan(project.id) !== start.plan) return undefined;
    if (workspace.historyPosition(project.id) !== start.historyPosition) return undefined;
    return start;
  }

  private workerFailed(run: Run): void {
    if (!this.live(run)) return;
    this.stop();
    this.fail(run.operation);
  }

  private fail(operation: PackingOperation): void {
    this.ports.notify({ text: operation === 'calculate' ? NOTICES.calculationFailed : NOTICES.searchInterrupted });
  }
}
