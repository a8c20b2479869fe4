import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { engineJson, instantiateEngine, NonFiniteNumberError } from './runtime';

const wasmDir = process.env.QB_WASM_DIR ?? path.resolve(__dirname, '../../../build/wasm');

describe('engine runtime', () => {
  it('answers through the WebAssembly build', async () => {
    const module = await WebAssembly.compile(readFileSync(path.join(wasmDir, 'engine.wasm')));
    const engine = await instantiateEngine(module);
    expect(engine.call('engine.info')).toEqual({ ok: true, value: { name: 'quillabrandt-engine', version: '0.22.0' } });
    expect(engine.call('no.such')).toEqual({ ok: false, error: { message: 'unknown operation: no.such' } });
  });

  it.each([
    [{ a: Number.NaN }, 'a'],
    [{ list: [1, Number.POSITIVE_INFINITY] }, 'list[1]'],
    [Number.NEGATIVE_INFINITY, '(root)'],
  ])('refuses non-finite numbers before they cross (%j)', (request, where) => {
    expect(() => engineJson(request)).toThrow(new NonFiniteNumberError(where));
  });

  it('passes finite values, null and lone surrogates through unchanged', () => {
    expect(engineJson({ a: null, b: -0, c: '\ud800' })).toBe('{"a":null,"b":0,"c":"\\ud800"}');
  });
});
