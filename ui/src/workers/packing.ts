// The packing worker's protocol and its one request, apart from the worker
// global so that tests run it on the real engine in the same thread.
import { msg } from '../i18n/worker';
import { type PlanningEngine, PlanningRefusal, type AxleOptimization, type LayoutAlternatives, type Plan, type Project } from '../engine';

export interface OptimizeRequest {
  readonly operation: 'optimize' | 'optimize-axles' | (string & {});
  readonly project: Project;
  readonly current?: Plan;
}

/** A project alone asks for a calculation; an `operation` key asks for a search. */
export type PackingRequest = Project | OptimizeRequest;

/** What the interface posts: the compiled engine (compiled once on the page) and the request. */
export interface PackingEnvelope {
  readonly module: WebAssembly.Module;
  readonly request: PackingRequest;
}

export type PackingReply =
  | { readonly progress: number }
  | { readonly result: Plan }
  | { readonly optimization: LayoutAlternatives }
  | { readonly axleOptimization: AxleOptimization }
  | { readonly error: string };

export type FinalReply = Exclude<PackingReply, { readonly progress: number }>;

/** The part of a Worker a run uses; `new Worker(…)` satisfies it. */
export interface PackingWorkerHandle {
  postMessage(message: PackingEnvelope): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<PackingReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

/** The text of an engine failure or of anything thrown that carries no planning message. */
export const CALCULATION_ERROR = msg('Ошибка расчёта');

export type PackingOperation = 'calculate' | 'optimize' | 'optimize-axles';

export function operationOf(request: PackingRequest): PackingOperation {
  if (request === null || typeof request !== 'object' || !Object.hasOwn(request, 'operation')) return 'calculate';
  return (request as OptimizeRequest).operation === 'optimize-axles' ? 'optimize-axles' : 'optimize';
}

/**
 * Serves one request: progress replies while a search (or the completion of
 * a calculation) reports them, then exactly one final reply. Never throws.
 */
export function servePackingRequest(
  engine: PlanningEngine,
  request: PackingRequest,
  post: (reply: PackingReply) => void,
): void {
  let final: FinalReply;
  try {
    const operation = operationOf(request);
    const progress = (count: number) => post({ progress: count });
    if (operation === 'calculate') {
      final = { result: engine.packProject(request as Project, progress) };
    } else {
      const { project, current } = request as OptimizeRequest;
      final =
        operation === 'optimize'
          ? { optimization: engine.searchAlternatives(project, current, progress) }
          : { axleOptimization: engine.optimizeAxles(project, current, progress) };
    }
  } catch (error) {
    // Planning refusals carry catalogue texts; anything else (an engine
    // failure, a malformed request) has no text the user could act on.
    final = { error: error instanceof PlanningRefusal && error.message !== '' ? error.message : CALCULATION_ERROR };
  }
  post(final);
}
