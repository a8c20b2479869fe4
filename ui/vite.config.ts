import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { bundledFiles } from './tools/assets/vite-plugin.mjs';
import { preloadRoot, START_MODULE_META } from './tools/assets/preload-root.mjs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
// The engine's WebAssembly build (engine/wasm/build.sh) writes engine.mjs and
// engine.wasm here; the Makefile builds it before the interface.
const wasmDir = process.env.QB_WASM_DIR ?? path.resolve(here, '../build/wasm');

export default defineConfig({
  // Fonts, licence texts and manuals under their fixed paths (production builds only).
  plugins: [react(), bundledFiles(), preloadRoot()],
  resolve: { alias: { '@engine-wasm': wasmDir } },
  // The meta tag that names the planner's chunk to the entry (tools/assets/preload-root.mjs).
  define: { 'import.meta.env.QB_START_MODULE_META': JSON.stringify(START_MODULE_META) },
  // Module workers: the policy allows scripts from the app origin only.
  worker: { format: 'es' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // Inline data: scripts or styles would need policy exceptions.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      // A part meant to load on demand that is also imported statically stays
      // in the chunk that imports it, and the start-up loads it after all.
      onwarn(warning, warn) {
        if (warning.code === 'INEFFECTIVE_DYNAMIC_IMPORT') throw new Error(warning.message);
        warn(warning);
      },
    },
  },
  server: { port: 5174, strictPort: true, host: '127.0.0.1' },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    // The e2e folder's *.bench.mjs are programs of their own, run by `make
    // bench` with their arguments; vitest's default pattern would take them too.
    benchmark: { include: ['src/**/*.bench.ts', 'src/**/*.bench.tsx'] },
    environment: 'node',
    // A deadline, not a measure: on two busy cores a test that does heavy work
    // (a zip bomb, a 25 MB file, every catalogue) can take far longer than on
    // an idle machine, and a wrong result still fails at once.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
