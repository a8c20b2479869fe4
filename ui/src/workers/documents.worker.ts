// The documents worker: kept for the session and given one document at a
// time; its own engine instance (for the plan's checks) is built once from
// the module the page compiled, with English for the few messages the engine
// renders itself. The writer, the fonts and the catalogues stay loaded.
import { translateEnglish } from '../i18n/worker';
import { PlanningEngine, instantiateEngine } from '../engine';
import { failureReply, loadWriter, serveDocumentRequest, type DocumentEnvelope, type DocumentOutcome } from '../documents/worker';

let engine: Promise<PlanningEngine> | undefined;

function engineOf(module: WebAssembly.Module): Promise<PlanningEngine> {
  const pending = (engine ??= instantiateEngine(module).then((instance) => new PlanningEngine(instance, (key, params) => translateEnglish(key, params))));
  pending.catch(() => {
    if (engine === pending) engine = undefined;
  });
  return pending;
}

self.onmessage = async (event: MessageEvent<DocumentEnvelope>) => {
  const { id, module, request } = event.data;
  const post = (outcome: DocumentOutcome, transfer: Transferable[] = []) => self.postMessage({ ...outcome, id }, { transfer });
  let ready: PlanningEngine;
  try {
    [ready] = await Promise.all([engineOf(module), loadWriter()]);
  } catch (error) {
    if (request !== null) post(failureReply(error));
    return;
  }
  if (request !== null) await serveDocumentRequest(ready, request, post);
};
