// Fetches and compiles the engine's WebAssembly once, on the interface
// thread; workers receive the compiled module in their first message.
import wasmUrl from '@engine-wasm/engine.wasm?url';

let compiled: Promise<WebAssembly.Module> | undefined;

export function compileEngine(): Promise<WebAssembly.Module> {
  if (compiled === undefined) {
    const pending = fetch(wasmUrl).then(async (response) => {
      if (!response.ok) throw new Error(`The engine could not be loaded (${response.status})`);
      return WebAssembly.compile(await response.arrayBuffer());
    });
    compiled = pending;
    // A failed load is not kept: the next ask fetches again.
    pending.catch(() => {
      if (compiled === pending) compiled = undefined;
    });
  }
  return compiled;
}
