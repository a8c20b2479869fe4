// The WebAssembly engine for the timing scripts beside the benchmarks: loaded
// from a build folder (engine/wasm/build.sh) and called as the interface
// calls it, request text in and answer text out, so their figures compare
// with the native operation benchmarks.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

export async function loadWasmEngine(wasmDir) {
  const { default: createEngineModule } = await import(pathToFileURL(path.resolve(wasmDir, 'engine.mjs')).href);
  const m = await createEngineModule({ wasmBinary: readFileSync(path.resolve(wasmDir, 'engine.wasm')) });
  const copyIn = (text) => {
    const size = m.lengthBytesUTF8(text) + 1;
    const pointer = m._malloc(size);
    m.stringToUTF8(text, pointer, size);
    return pointer;
  };
  const invoke = (entry, op, request) => {
    const a = copyIn(op);
    const b = copyIn(request);
    const answer = entry(a, b);
    const text = m.UTF8ToString(answer);
    m._qb_free(answer);
    m._free(a);
    m._free(b);
    return text;
  };
  return {
    module: m,
    call: (op, request) => invoke(m._qb_call, op, request),
    // Progress-reporting operations; counts go to the module's onEngineProgress.
    callWithProgress: (op, request) => invoke(m._qb_call_progress, op, request),
  };
}
