// The documents worker: one document per worker, its own engine instance
// built from the module the page compiled (for the plan's checks), English
// for the few messages the engine renders itself.
import { translateEnglish } from '../i18n/worker';
import { PlanningEngine, instantiateEngine } from '../engine';
import { failureReply, serveDocumentRequest, type DocumentEnvelope, type DocumentReply } from '../documents/worker';

const post = (reply: DocumentReply, transfer: Transferable[] = []) => self.postMessage(reply, { transfer });

self.onmessage = async (event: MessageEvent<DocumentEnvelope>) => {
  let engine: PlanningEngine;
  try {
    engine = new PlanningEngine(await instantiateEngine(event.data.module), (key, params) => translateEnglish(key, params));
  } catch (error) {
    post(failureReply(error));
    return;
  }
  await serveDocumentRequest(engine, event.data.request, post);
};
