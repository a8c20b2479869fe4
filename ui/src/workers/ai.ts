// The personal-AI worker's protocol and its one request, apart from the
// worker global so that tests run it on the real engine in the same thread.
// It applies the assistant's actions to copies, re-plans and verifies; it
// never uses the network.
import { msg } from '../i18n/worker';
import { type PlanningEngine, PlanningRefusal, type AiApplyResult, type AssistantReply, type Plan, type PlanState, type Project } from '../engine';
import type { RandomBytes } from './pallets';

export interface AiRequest {
  /** The working state the proposal is applied to. */
  readonly project: Project;
  readonly plan: Plan;
  /** A dialogue reply of kind "proposal". */
  readonly output: AssistantReply;
  /** The last state the user accepted: change lines are written against it. */
  readonly accepted: PlanState;
  readonly restore?: PlanState;
}

/** What the interface posts: the compiled engine (compiled once on the page) and the request. */
export interface AiEnvelope {
  readonly module: WebAssembly.Module;
  readonly request: AiRequest;
}

export type AiReply = { readonly result: AiApplyResult } | { readonly error: string };

/** The worker as the assistant panel sees it. */
export interface AiWorkerHandle {
  postMessage(message: AiEnvelope): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<AiReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

/** The text of an engine failure or of anything thrown that carries no proposal message. */
export const AI_ERROR = msg('Не удалось подготовить предложение');

// Enough for the securing epoch a proposal may renew.
const RANDOM_BYTES = 32;

const secureRandom: RandomBytes = (count) => crypto.getRandomValues(new Uint8Array(count));

/** Serves one request and posts exactly one reply. Never throws. */
export function serveAiRequest(
  engine: PlanningEngine,
  request: AiRequest,
  post: (reply: AiReply) => void,
  random: RandomBytes = secureRandom,
): void {
  let reply: AiReply;
  try {
    if (request === null || typeof request !== 'object') throw new TypeError('The request is no record');
    const draft: PlanState = { project: request.project, plan: request.plan };
    reply = { result: engine.applyAiProposal(draft, request.output, request.accepted, request.restore, random(RANDOM_BYTES)) };
  } catch (error) {
    // Refusals carry catalogue texts; anything else (an engine failure, a
    // reply of the wrong shape) has no text the user could act on.
    reply = { error: error instanceof PlanningRefusal && error.message !== '' ? error.message : AI_ERROR };
  }
  post(reply);
}
