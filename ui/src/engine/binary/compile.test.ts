import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, expect, it, vi } from 'vitest';
import { compileEngine } from './compile';

const wasmDir = process.env.QB_WASM_DIR ?? path.resolve(__dirname, '../../../../build/wasm');

afterEach(() => {
  vi.unstubAllGlobals();
});

it('compiles once, and fetches again after a failed load', async () => {
  const bytes = readFileSync(path.join(wasmDir, 'engine.wasm'));
  const fetch = vi
    .fn()
    .mockResolvedValueOnce(new Response(null, { status: 503 }))
    .mockImplementation(() => Promise.resolve(new Response(bytes)));
  vi.stubGlobal('fetch', fetch);
  await expect(compileEngine()).rejects.toThrow('The engine could not be loaded (503)');
  const module = await compileEngine();
  expect(module).toBeInstanceOf(WebAssembly.Module);
  expect(await compileEngine()).toBe(module);
  expect(fetch).toHaveBeenCalledTimes(2);
});
