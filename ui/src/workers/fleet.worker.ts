// The fleet-selection worker: one search per worker, its own engine instance
// built from the module the page compiled, English for the messages it renders.
import { translateEnglish } from '../i18n/worker';
import { PlanningEngine, instantiateEngine } from '../engine';
import { FLEET_ERROR, serveFleetRequest, type FleetEnvelope, type FleetReply } from './fleet';

const post = (reply: FleetReply) => self.postMessage(reply);

self.onmessage = async (event: MessageEvent<FleetEnvelope>) => {
  let engine: PlanningEngine;
  try {
    engine = new PlanningEngine(await instantiateEngine(event.data.module), (key, params) => translateEnglish(key, params));
  } catch {
    post({ error: FLEET_ERROR });
    return;
  }
  serveFleetRequest(engine, event.data.request, post);
};
