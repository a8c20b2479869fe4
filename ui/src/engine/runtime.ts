// The engine facade's lowest layer: one instance of the WebAssembly engine,
// JSON text in and out through the binding's qb_call.
import createEngineModule, { type EngineModule } from '@engine-wasm/engine.mjs';

export type EngineAnswer =
  | { readonly ok: true; readonly value: unknown }
  | { readonly ok: false; readonly error: { readonly message: string } };

export class NonFiniteNumberError extends Error {
  constructor(readonly path: string) {
    super(`A number at ${path} is not finite`);
    this.name = 'NonFiniteNumberError';
  }
}

// JSON.stringify would turn NaN and Infinity into null, which means "unknown"
// to the engine; refuse them instead of changing the meaning.
export function engineJson(request: unknown): string {
  const path: string[] = [];
  const check = (value: unknown, at: string): void => {
    if (typeof value === 'number') {
      if (!Number.isFinite(value)) throw new NonFiniteNumberError(at || '(root)');
    } else if (Array.isArray(value)) {
      value.forEach((item, index) => check(item, `${at}[${index}]`));
    } else if (value !== null && typeof value === 'object') {
      for (const [key, item] of Object.entries(value)) check(item, at ? `${at}.${key}` : key);
    }
  };
  check(request, path.join('.'));
  return JSON.stringify(request) ?? 'null';
}

export class Engine {
  constructor(private readonly module: EngineModule) {}

  call(op: string, request: unknown = {}): EngineAnswer {
    const m = this.module;
    const text = engineJson(request);
    const opPtr = this.copyIn(op);
    const requestPtr = this.copyIn(text);
    try {
      const answerPtr = m._qb_call(opPtr, requestPtr);
      if (answerPtr === 0) throw new Error('The engine ran out of memory');
      try {
        return JSON.parse(m.UTF8ToString(answerPtr)) as EngineAnswer;
      } finally {
        m._qb_free(answerPtr);
      }
    } finally {
      m._free(opPtr);
      m._free(requestPtr);
    }
  }

  private copyIn(text: string): number {
    const size = this.module.lengthBytesUTF8(text) + 1;
    const pointer = this.module._malloc(size);
    if (pointer === 0) throw new Error('The engine ran out of memory');
    this.module.stringToUTF8(text, pointer, size);
    return pointer;
  }
}

// The module is compiled once and handed to every instance (page and
// workers); instantiating a compiled module is cheap.
export async function instantiateEngine(compiled: WebAssembly.Module): Promise<Engine> {
  const module = await createEngineModule({
    instantiateWasm(imports, done) {
      void WebAssembly.instantiate(compiled, imports).then((instance) => done(instance, compiled));
      return {};
    },
  });
  return new Engine(module);
}
