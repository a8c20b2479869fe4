// What every sync pass computes of a workspace at the sync size limit
// (4 MiB): its cloud document and the document's digest; it must stay
// under 150 ms. Run with the engine's WebAssembly build:
// QB_WASM_DIR=… npx vitest bench --run src/cloud
// (ui/e2e/cloud-copy.bench.mjs measures the same in Chromium).
import { bench, describe } from 'vitest';
import { planningEngine } from '../engine/wasm.fixture';
import { buildCloudCopy, workspaceDigest } from './copies';
import { SYNC_LIMIT_BYTES, syncLimitWorkspace } from './sync-workspace.fixture';

const engine = await planningEngine();
const snapshot = await syncLimitWorkspace(engine);

describe('sync pass of a 4 MiB workspace', () => {
  bench('cloud document and workspaceDigest', async () => {
    await workspaceDigest(await buildCloudCopy(snapshot, SYNC_LIMIT_BYTES, engine));
  });
});
