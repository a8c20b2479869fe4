// The interface thread's engine: compiled once and instantiated once; the
// same compiled module goes to every worker. The caller passes the page's
// translation (`translate`) for the messages the engine marks as rendered,
// and keeps the facade it gets: its caches live there.
import { compileEngine } from './binary';
import { PlanningEngine } from './facade';
import type { MessageRenderer } from './messages';
import { Engine, instantiateEngine } from './runtime';

export interface LoadedEngine {
  readonly module: WebAssembly.Module;
  readonly engine: PlanningEngine;
}

let instance: Promise<Engine> | undefined;

const loadedEngines = new WeakMap<Promise<LoadedEngine>, LoadedEngine>();

export function loadPlanningEngine(render: MessageRenderer): Promise<LoadedEngine> {
  const loading = load(render);
  loading.then(
    (loaded) => loadedEngines.set(loading, loaded),
    () => {},
  );
  return loading;
}

/** What `loading` gave, once it has: the app then starts on it in its first render. */
export function loadedEngineOf(loading: Promise<LoadedEngine>): LoadedEngine | undefined {
  return loadedEngines.get(loading);
}

async function load(render: MessageRenderer): Promise<LoadedEngine> {
  const module = await compileEngine();
  const pending = (instance ??= instantiateEngine(module));
  try {
    return { module, engine: new PlanningEngine(await pending, render) };
  } catch (error) {
    // A failed instantiation may be retried.
    if (instance === pending) instance = undefined;
    throw error;
  }
}
