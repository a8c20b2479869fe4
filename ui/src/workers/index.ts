// Starting the background workers: module workers from the app's own assets.
import type { PackingWorkerHandle } from './packing';
import type { FleetWorkerHandle } from './fleet';
import type { PalletsWorkerHandle } from './pallets';
import type { AiWorkerHandle } from './ai';
import type { DocumentWorkerHandle } from '../documents';
import type { ChecksWorkerHandle } from './checks';

/** A new packing worker; one per request, ended by the run that started it. */
export function createPackingWorker(): PackingWorkerHandle {
  return new Worker(new URL('./packing.worker.ts', import.meta.url), { type: 'module', name: 'packing' });
}

export {
  CALCULATION_ERROR,
  operationOf,
  servePackingRequest,
  type FinalReply,
  type OptimizeRequest,
  type PackingEnvelope,
  type PackingOperation,
  type PackingReply,
  type PackingRequest,
  type PackingWorkerHandle,
} from './packing';

/** A new fleet-selection worker; one per search, ended after its reply or when the search is abandoned. */
export function createFleetWorker(): FleetWorkerHandle {
  return new Worker(new URL('./fleet.worker.ts', import.meta.url), { type: 'module', name: 'fleet-selection' });
}

/** A new pallets worker; one per request. */
export function createPalletsWorker(): PalletsWorkerHandle {
  return new Worker(new URL('./pallets.worker.ts', import.meta.url), { type: 'module', name: 'pallets' });
}

export {
  FLEET_ERROR,
  serveFleetRequest,
  type FleetEnvelope,
  type FleetFinalReply,
  type FleetReply,
  type FleetRequest,
  type FleetWorkerHandle,
} from './fleet';
export {
  languageCatalog,
  PALLETS_ERROR,
  palletLocaleOf,
  servePalletsRequest,
  type PalletsEnvelope,
  type PalletsReply,
  type PalletsRequest,
  type PalletsWorkerHandle,
  type RandomBytes,
} from './pallets';

/** A new documents worker; the session keeps one (see DocumentsWorker). */
export function createDocumentsWorker(): DocumentWorkerHandle {
  return new Worker(new URL('./documents.worker.ts', import.meta.url), { type: 'module', name: 'documents' });
}

export { DocumentsWorker } from './documents';

/** A new personal-AI worker; one per proposal. */
export function createAiWorker(): AiWorkerHandle {
  return new Worker(new URL('./ai.worker.ts', import.meta.url), { type: 'module', name: 'personal-ai' });
}

export { AI_ERROR, serveAiRequest, type AiEnvelope, type AiReply, type AiRequest, type AiWorkerHandle } from './ai';

/** A new checks worker; one per request, ended once it has answered. */
export function createChecksWorker(): ChecksWorkerHandle {
  return new Worker(new URL('./checks.worker.ts', import.meta.url), { type: 'module', name: 'checks' });
}

export { checkInWorker, serveChecksRequest, type ChecksEnvelope, type ChecksReply, type ChecksWorkerHandle } from './checks';
