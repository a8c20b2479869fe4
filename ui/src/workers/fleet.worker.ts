// The fleet-selection worker: one search per worker.
import { FLEET_ERROR, serveFleetRequest } from './fleet';
import { serveOnWorkerEngine } from './engine-worker';

serveOnWorkerEngine(serveFleetRequest, { error: FLEET_ERROR });
