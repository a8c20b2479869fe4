import { expect, it, vi } from 'vitest';
import { compiledEngine, markRendered } from './wasm.fixture';
import { loadedEngineOf, loadPlanningEngine } from './page';

const compile = vi.hoisted(() => ({ fails: false }));
vi.mock('./binary', () => ({
  compileEngine: () => (compile.fails ? Promise.reject(new Error('The engine could not be loaded (503)')) : compiledEngine()),
}));

// The app starts on a loaded engine in its first render only when the load
// it was handed has given one: never before, never for another load, never
// for one that failed.
it('the engine a load gave is known once it has come, and only for that load', async () => {
  compile.fails = true;
  const failed = loadPlanningEngine(markRendered);
  await expect(failed).rejects.toThrow('could not be loaded');
  expect(loadedEngineOf(failed)).toBeUndefined();

  compile.fails = false;
  const loading = loadPlanningEngine(markRendered);
  expect(loadedEngineOf(loading)).toBeUndefined();
  const loaded = await loading;
  expect(loadedEngineOf(loading)).toBe(loaded);
  expect(loadedEngineOf(Promise.resolve(loaded))).toBeUndefined();
});
