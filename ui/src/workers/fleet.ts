// The fleet-selection worker's protocol and its one request, apart from the
// worker global so that tests run it on the real engine in the same thread.
import { msg } from '../i18n/worker';
import {
  type PlanningEngine,
  PlanningRefusal,
  type FleetSearchOptions,
  type FleetSearchProgress,
  type FleetSearchResult,
  type Project,
} from '../engine';

export interface FleetRequest {
  readonly project: Project;
  readonly options: FleetSearchOptions;
}

/** What the interface posts: the compiled engine (compiled once on the page) and the request. */
export interface FleetEnvelope {
  readonly module: WebAssembly.Module;
  readonly request: FleetRequest;
}

export type FleetReply =
  | { readonly progress: FleetSearchProgress }
  | { readonly result: FleetSearchResult }
  | { readonly error: string };

export type FleetFinalReply = Exclude<FleetReply, { readonly progress: FleetSearchProgress }>;

/** The worker as the run that starts it sees it. */
export interface FleetWorkerHandle {
  postMessage(message: FleetEnvelope): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<FleetReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

/** The text of an engine failure or of anything thrown that carries no search message. */
export const FLEET_ERROR = msg('Не удалось подобрать транспорт.');

/**
 * Serves one request: a progress reply before each packing, then exactly one
 * final reply. Never throws.
 */
export function serveFleetRequest(engine: PlanningEngine, request: FleetRequest, post: (reply: FleetReply) => void): void {
  let final: FleetFinalReply;
  try {
    if (request === null || typeof request !== 'object') throw new TypeError('The request is no record');
    const result = engine.searchFleet(request.project, request.options, (progress) => post({ progress }));
    final = { result };
  } catch (error) {
    // Refusals carry catalogue texts; anything else (an engine failure, a
    // malformed request) has no text the user could act on.
    final = { error: error instanceof PlanningRefusal && error.message !== '' ? error.message : FLEET_ERROR };
  }
  post(final);
}
