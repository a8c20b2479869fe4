// The packing worker: one request per worker.
import { CALCULATION_ERROR, servePackingRequest } from './packing';
import { serveOnWorkerEngine } from './engine-worker';

serveOnWorkerEngine(servePackingRequest, { error: CALCULATION_ERROR });
