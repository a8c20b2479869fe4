// The checks worker: one request per worker; its messages leave it
// unrendered. Without an engine nothing is answered, and the page asks
// every record itself.
import { serveChecksRequest } from './checks';
import { serveOnWorkerEngine } from './engine-worker';

serveOnWorkerEngine(serveChecksRequest, { done: true });
