// A short-lived worker that proves the engine runs off the interface thread:
// it receives the compiled module, answers one request and is ended.
import { instantiateEngine } from '../engine';

interface ProbeRequest {
  readonly module: WebAssembly.Module;
  readonly op: string;
  readonly request: unknown;
}

self.onmessage = async (event: MessageEvent<ProbeRequest>) => {
  try {
    const engine = await instantiateEngine(event.data.module);
    self.postMessage({ ok: true, answer: engine.call(event.data.op, event.data.request) });
  } catch (error) {
    self.postMessage({ ok: false, message: error instanceof Error ? error.message : String(error) });
  }
};
