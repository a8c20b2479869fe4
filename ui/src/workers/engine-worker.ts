// A worker that serves one request on its own engine instance, built from
// the module the page compiled, with English for the messages it renders.
import { translateEnglish } from '../i18n/worker';
import { PlanningEngine, instantiateEngine } from '../engine';

/** Installs the worker's message handler; `failed` is the one reply when the engine cannot be built. */
export function serveOnWorkerEngine<Request, Reply>(
  serve: (engine: PlanningEngine, request: Request, post: (reply: Reply) => void) => void,
  failed: Reply,
): void {
  const post = (reply: Reply) => self.postMessage(reply);
  self.onmessage = async (event: MessageEvent<{ readonly module: WebAssembly.Module; readonly request: Request }>) => {
    let engine: PlanningEngine;
    try {
      engine = new PlanningEngine(await instantiateEngine(event.data.module), (key, params) => translateEnglish(key, params));
    } catch {
      post(failed);
      return;
    }
    serve(engine, event.data.request, post);
  };
}
