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
// to the engine; refuse them instead of changing the meaning. The walk keeps
// no paths (requests reach 2,500 placements); the path of a refused number is
// looked up only once one is found.
function allFinite(value: unknown): boolean {
  if (typeof value === 'number') return Number.isFinite(value);
  if (value === null || typeof value !== 'object') return true;
  if (Array.isArray(value)) {
    for (const item of value) if (!allFinite(item)) return false;
    return true;
  }
  for (const key in value) {
    if (Object.hasOwn(value, key) && !allFinite((value as Record<string, unknown>)[key])) return false;
  }
  return true;
}

function nonFinitePath(value: unknown, at: string): string | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? undefined : at || '(root)';
  if (Array.isArray(value)) {
    for (let index = 0; index < value.length; index++) {
      const found = nonFinitePath(value[index], `${at}[${index}]`);
      if (found !== undefined) return found;
    }
  } else if (value !== null && typeof value === 'object') {
    for (const [key, item] of Object.entries(value)) {
      const found = nonFinitePath(item, at ? `${at}.${key}` : key);
      if (found !== undefined) return found;
    }
  }
  return undefined;
}

export function engineJson(request: unknown): string {
  if (!allFinite(request)) throw new NonFiniteNumberError(nonFinitePath(request, '') ?? '(root)');
  return JSON.stringify(request) ?? 'null';
}

export class EngineFailure extends Error {
  constructor(
    readonly op: string,
    readonly engineMessage: string,
  ) {
    super(`${op}: ${engineMessage}`);
    this.name = 'EngineFailure';
  }
}

export class Engine {
  constructor(private readonly module: EngineModule) {}

  call(op: string, request: unknown = {}): EngineAnswer {
    return this.callText(op, engineJson(request));
  }

  /** The same with a request already written by engineJson (callers that cache parts of it). */
  callText(op: string, requestText: string): EngineAnswer {
    return this.invoke(op, requestText, (opPtr, requestPtr) => this.module._qb_call(opPtr, requestPtr));
  }

  /** Like call, and every progress count the operation reports goes to `onProgress`, synchronously. */
  callWithProgress(op: string, request: unknown, onProgress: (count: number) => void): EngineAnswer {
    return this.callTextWithProgress(op, engineJson(request), onProgress);
  }

  callTextWithProgress(op: string, requestText: string, onProgress: (count: number) => void): EngineAnswer {
    const m = this.module;
    const previous = m.onEngineProgress;
    m.onEngineProgress = onProgress;
    try {
      return this.invoke(op, requestText, (opPtr, requestPtr) => m._qb_call_progress(opPtr, requestPtr));
    } finally {
      if (previous === undefined) delete m.onEngineProgress;
      else m.onEngineProgress = previous;
    }
  }

  /** The answer's value, or an EngineFailure for an error answer. */
  value(op: string, request: unknown = {}): unknown {
    return valueOf(op, this.call(op, request));
  }

  private invoke(op: string, requestText: string, run: (opPtr: number, requestPtr: number) => number): EngineAnswer {
    const m = this.module;
    const opPtr = this.copyIn(op);
    try {
      const requestPtr = this.copyIn(requestText);
      try {
        const answerPtr = run(opPtr, requestPtr);
        if (answerPtr === 0) throw new Error('The engine ran out of memory');
        try {
          return JSON.parse(m.UTF8ToString(answerPtr)) as EngineAnswer;
        } finally {
          m._qb_free(answerPtr);
        }
      } finally {
        m._free(requestPtr);
      }
    } finally {
      m._free(opPtr);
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

export function valueOf(op: string, answer: EngineAnswer): unknown {
  if (!answer.ok) throw new EngineFailure(op, answer.error.message);
  return answer.value;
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
