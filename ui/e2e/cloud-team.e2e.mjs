// The cloud team window in Debian's Chromium, on the planner's test page
// (planner-harness/) against the scripted host: the space is handed to the
// store as the cloud panel hands it; every tab and "Refresh" are clicked, and
// the host sees no cloud request while the local project stays as it was.
// Usage: node cloud-team.e2e.mjs <wasm dir> <output dir>
import path from 'node:path';
import { hostCalls, installFakeHostInto } from './harness/fake-host.mjs';
import { runPlannerSuite } from './harness/planner-page.mjs';
import { plannerIdle } from './harness/planner-store.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));

const expectEqual = (actual, expected, what) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};
const withHost = (page) => installFakeHostInto(page);

await runPlannerSuite('cloud team window', wasmDir, async ({ checks, open }) => {
  const cloudRequests = async (page) => (await hostCalls(page)).filter((call) => call.command === 'cloud_request').length;

  await checks.check('an owner clicks every tab and Refresh: no cloud request, the project unchanged; a change of space closes the window', withHost, async (page) => {
    await open(page);
    // The automatic first calculation stores its plan first: only the window could change the projects after it.
    await plannerIdle(page, { plan: 'harness' });
    const project = () => page.evaluate(() => JSON.stringify(window.__planner.getState().workspace.projects));
    const before = await project();
    const space = { organization: '3b241101-e2bb-4255-8caf-4136c566a962', userId: '0f8fad5b-d9cb-469f-a165-70867728950e', role: 'owner', config: null };
    await page.evaluate((context) => {
      window.__planner.getState().setCloudOrg(context);
      window.__planner.getState().openModal({ type: 'cloudTeam' });
    }, space);
    await page.waitForSelector('[data-testid="cloud-team"]');
    const tabs = await page.$$eval('[data-testid="cloud-team"] [role="tab"]', (list) => list.map((tab) => tab.dataset.tab));
    expectEqual(tabs, ['plans', 'catalog', 'warehouse', 'analytics', 'agents', 'apiKeys'], 'tabs');
    const alerts = {
      plans: 'Could not complete the team operation. Your local project is saved.',
      catalog: 'Could not complete the team operation. Your local project is saved.',
      warehouse: 'The cloud operation failed. The queue is saved; check the connection and photo storage settings.',
      analytics: 'Enter a valid UTC date range.',
      agents: 'Could not load the agent journal. Try again.',
      apiKeys: 'The API key operation failed. Refresh the list and check access.',
    };
    for (const tab of tabs) {
      await page.click(`[data-testid="cloud-team"] [role="tab"][data-tab="${tab}"]`);
      await page.waitForSelector(`[data-testid="cloud-team"] [role="alert"]:has-text("${alerts[tab]}")`);
      await page.click('[data-testid="cloud-team-refresh"]');
      await page.waitForSelector(`[data-testid="cloud-team"] [role="alert"]:has-text("${alerts[tab]}")`);
    }
    expectEqual(await cloudRequests(page), 0, 'cloud requests');
    expectEqual(await project(), before, 'local projects');
    await page.evaluate((context) => window.__planner.getState().setCloudOrg({ ...context, role: 'viewer' }), space);
    await page.waitForSelector('[data-testid="cloud-team"]', { state: 'detached' });
  });
});
