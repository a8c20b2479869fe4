// The personal-AI worker: one proposal per worker, its own engine instance
// built from the module the page compiled, English for the messages it renders.
import { translateEnglish } from '../i18n/worker';
import { PlanningEngine, instantiateEngine } from '../engine';
import { AI_ERROR, serveAiRequest, type AiEnvelope, type AiReply } from './ai';

const post = (reply: AiReply) => self.postMessage(reply);

self.onmessage = async (event: MessageEvent<AiEnvelope>) => {
  let engine: PlanningEngine;
  try {
    engine = new PlanningEngine(await instantiateEngine(event.data.module), (key, params) => translateEnglish(key, params));
  } catch {
    post({ error: AI_ERROR });
    return;
  }
  serveAiRequest(engine, event.data.request, post);
};
