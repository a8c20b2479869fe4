// Tests load the real WebAssembly engine from the build folder (QB_WASM_DIR).
import { readFileSync } from 'node:fs';
import path from 'node:path';
import type { EngineHooks } from './crossing';
import { PlanningEngine } from './facade';
import type { MessageRenderer } from './messages';
import { instantiateEngine } from './runtime';

const wasmDir = process.env.QB_WASM_DIR ?? path.resolve(__dirname, '../../../build/wasm');

let compiled: Promise<WebAssembly.Module> | undefined;

export function compiledEngine(): Promise<WebAssembly.Module> {
  compiled ??= WebAssembly.compile(readFileSync(path.join(wasmDir, 'engine.wasm')));
  return compiled;
}

/** Renders like the English catalogue would for the shape of the text, marking it for assertions. */
export const markRendered: MessageRenderer = (key, params) => `rendered:${key}${params ? JSON.stringify(params) : ''}`;

/** Hooks with a fixed time and random bytes that count up from 1, so that new ids are predictable. */
export function fixedHooks(now = '2026-02-03T04:05:06.000Z'): EngineHooks {
  let next = 1;
  return {
    now: () => now,
    random: (length) => Uint8Array.from({ length }, () => next++ % 256),
  };
}

export async function planningEngine(render: MessageRenderer = markRendered, hooks: EngineHooks = fixedHooks()): Promise<PlanningEngine> {
  return new PlanningEngine(await instantiateEngine(await compiledEngine()), render, hooks);
}
