// The planner's store on a harness page that exposes it as `window.__planner`
// (the planner's, the checks' and the runs' test pages), for Chromium suites:
// waits on its state and writes through its one workspace write.
import { DEADLINE_MS } from './wait.mjs';

/**
 * Waits until no commit and no calculation runs; with `plan`, also until the
 * project of that id has a stored plan (the automatic first calculation is
 * through).
 */
export function plannerIdle(page, { plan, timeout = DEADLINE_MS } = {}) {
  return page.waitForFunction(
    (id) => {
      const state = window.__planner?.getState();
      return state !== undefined && !state.commitRunning && !state.run.calculating && (id === null || state.workspace.plans[id] !== undefined);
    },
    plan ?? null,
    { timeout },
  );
}

/**
 * Writes `change(workspace, arg)` through the planner's own write. The write
 * path refuses a write while another commit runs (the first calculation's,
 * an autosave), so this waits until the edit gate is open and computes and
 * starts the write in the same task of the page, where nothing can start a
 * commit in between. `change` runs in the page: it sees only its arguments.
 * Fails when the write itself is refused.
 */
export async function writeWorkspace(page, change, arg, { timeout = DEADLINE_MS } = {}) {
  const deadline = Date.now() + timeout;
  const inPage = await page.evaluateHandle(`(${change})`);
  try {
    for (;;) {
      await page.waitForFunction(() => window.__planner?.getState().canEdit(), undefined, { timeout: Math.max(1, deadline - Date.now()) });
      const outcome = await page.evaluate(
        async ([write, value]) => {
          const state = window.__planner.getState();
          // Closed again since the wait: the next commit is awaited as well.
          if (!state.canEdit()) return 'busy';
          if (await state.writeWorkspace(write(state.workspace, value))) return 'written';
          const after = window.__planner.getState();
          return { toast: after.toast, storageError: after.storageError };
        },
        [inPage, arg],
      );
      if (outcome === 'written') return;
      if (outcome !== 'busy') throw new Error(`the workspace write was refused: ${JSON.stringify(outcome)}`);
    }
  } finally {
    await inPage.dispose();
  }
}
