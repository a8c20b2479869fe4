// The personal-AI worker: one proposal per worker.
import { AI_ERROR, serveAiRequest } from './ai';
import { serveOnWorkerEngine } from './engine-worker';

serveOnWorkerEngine(serveAiRequest, { error: AI_ERROR });
