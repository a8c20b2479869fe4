// The checks worker: one request per worker, its own engine instance built
// from the module the page compiled. Messages leave it unrendered.
import { translateEnglish } from '../i18n/worker';
import { PlanningEngine, instantiateEngine } from '../engine';
import { serveChecksRequest, type ChecksEnvelope, type ChecksReply } from './checks';

const post = (reply: ChecksReply) => self.postMessage(reply);

self.onmessage = async (event: MessageEvent<ChecksEnvelope>) => {
  let engine: PlanningEngine;
  try {
    engine = new PlanningEngine(await instantiateEngine(event.data.module), (key, params) => translateEnglish(key, params));
  } catch {
    // Nothing answered: the page asks every record itself.
    post({ done: true });
    return;
  }
  serveChecksRequest(engine, event.data.request, post);
};
