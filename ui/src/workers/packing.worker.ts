// The packing worker: one request per worker, its own engine instance built
// from the module the page compiled, English for the messages it renders.
import { translateEnglish } from '../i18n/worker';
import { PlanningEngine, instantiateEngine } from '../engine';
import { CALCULATION_ERROR, servePackingRequest, type PackingEnvelope, type PackingReply } from './packing';

const post = (reply: PackingReply) => self.postMessage(reply);

self.onmessage = async (event: MessageEvent<PackingEnvelope>) => {
  let engine: PlanningEngine;
  try {
    engine = new PlanningEngine(await instantiateEngine(event.data.module), (key, params) => translateEnglish(key, params));
  } catch {
    post({ error: CALCULATION_ERROR });
    return;
  }
  servePackingRequest(engine, event.data.request, post);
};
