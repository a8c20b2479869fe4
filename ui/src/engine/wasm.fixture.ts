// Tests load the real WebAssembly engine from the build folder (QB_WASM_DIR).
import { readFileSync } from 'node:fs';
import path from 'node:path';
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

export async function planningEngine(render: MessageRenderer = markRendered): Promise<PlanningEngine> {
  return new PlanningEngine(await instantiateEngine(await compiledEngine()), render);
}
