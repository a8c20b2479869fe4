// Benchmark page: the cloud document and workspaceDigest of a workspace at
// the sync size limit, as every sync pass computes them, with the page's own
// engine and Web Crypto. `window.__measure(rounds)` answers each pass's time in ms.
import { buildCloudCopy, workspaceDigest } from '../../src/cloud';
import { SYNC_LIMIT_BYTES, syncLimitWorkspace } from '../../src/cloud/sync-workspace.fixture';
import { loadPlanningEngine } from '../../src/engine';
import { translate } from '../../src/i18n';

declare global {
  interface Window {
    __measure?: (rounds: number) => Promise<number[]>;
  }
}

void loadPlanningEngine(translate).then(async ({ engine }) => {
  const snapshot = await syncLimitWorkspace(engine);
  window.__measure = async (rounds) => {
    const times: number[] = [];
    for (let round = 0; round < rounds; round++) {
      const started = performance.now();
      await workspaceDigest(await buildCloudCopy(snapshot, SYNC_LIMIT_BYTES, engine));
      times.push(performance.now() - started);
    }
    return times;
  };
});
