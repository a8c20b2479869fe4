// The checks worker: the engine's checks of the records a workspace brings
// (each project's validation and fingerprint, its plan's verdict) worked out
// on a worker's own engine, the answers kept by the page's engine as they
// arrive. A large plan's check holds an engine for a good part of a second;
// on the page's thread that would stall the open.
import type { CheckAnswers, CheckSubject, PlanningEngine } from '../engine';

/** What the page posts: the engine it compiled, and the records. */
export interface ChecksEnvelope {
  readonly module: WebAssembly.Module;
  readonly request: readonly CheckSubject[];
}

/** One record's answers (by its place in the request), then the end. */
export type ChecksReply = { readonly index: number; readonly answers: CheckAnswers } | { readonly done: true };

/** The part of a Worker the checks use; `new Worker(…)` satisfies it. */
export interface ChecksWorkerHandle {
  postMessage(message: ChecksEnvelope): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<ChecksReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

/** Answers each record in turn, then the end; a record the engine fails on is left for the page to ask. */
export function serveChecksRequest(engine: PlanningEngine, request: readonly CheckSubject[], post: (reply: ChecksReply) => void): void {
  request.forEach(({ project, plan }, index) => {
    let answers: CheckAnswers;
    try {
      answers = engine.checkAnswers(project, plan);
    } catch {
      return;
    }
    post({ index, answers });
  });
  post({ done: true });
}

/**
 * The records' checks in a worker of their own, the answers left with the
 * page's `engine` as each arrives; resolves once the worker has answered
 * them all, failed or could not start (the page then asks what is missing
 * itself). Never rejects.
 */
export function checkInWorker(
  engine: PlanningEngine,
  module: WebAssembly.Module,
  subjects: readonly CheckSubject[],
  create: () => ChecksWorkerHandle,
): Promise<void> {
  if (subjects.length === 0) return Promise.resolve();
  return new Promise((resolve) => {
    let worker: ChecksWorkerHandle;
    const end = () => {
      worker.terminate();
      resolve();
    };
    try {
      worker = create();
    } catch {
      resolve();
      return;
    }
    worker.onerror = end;
    worker.onmessage = ({ data }) => {
      if ('done' in data) {
        end();
        return;
      }
      const subject = subjects[data.index];
      if (subject === undefined) return;
      try {
        engine.adoptCheckAnswers(subject.project, subject.plan, data.answers);
      } catch {
        // An answer of the wrong shape is not kept: the page asks it itself.
      }
    };
    worker.postMessage({ module, request: subjects });
  });
}
