// The equipment tab in Debian's Chromium, on the planner's test page
// (planner-harness/): the real start-up against the scripted host, the real
// engine and packing worker, the release security policy, real input.
// Usage: node equipment.e2e.mjs <wasm dir> <output dir>
import path from 'node:path';
import { hostCalls, installFakeHostInto } from './harness/fake-host.mjs';
import { runPlannerSuite } from './harness/planner-page.mjs';
import { plannerIdle } from './harness/planner-store.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));

const expectEqual = (actual, expected, what) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};
const withHost = (page) => installFakeHostInto(page);

await runPlannerSuite('equipment tab', wasmDir, async ({ checks, open: openPlanner }) => {
  /** The planner with its first calculation stored, on the transport tab. */
  const open = async (page, experience) => {
    await openPlanner(page);
    await plannerIdle(page, { plan: 'harness' });
    if (experience) await page.evaluate((value) => window.__planner.getState().patch({ plannerExperience: value }), experience);
    await page.getByRole('tab', { name: 'Transport' }).click();
    await page.waitForSelector('form.equipment-form');
  };
  const tiles = (page) => page.locator('.transport-catalog .transport-tile:not(.transport-tile--custom)').evaluateAll((all) => all.map((tile) => tile.dataset.preset));

  await checks.check('an accented and a quoted search find the same presets as the plain one', withHost, async (page) => {
    await open(page);
    const search = page.getByRole('searchbox', { name: 'Search transport' });
    const found = [];
    for (const query of ['40 high cube', 'Hígh Cübe 40', '40′ "High" Cube']) {
      await search.fill(query);
      await page.waitForFunction((text) => document.querySelector('.transport-catalog__count')?.textContent?.startsWith('Presets found:') && document.querySelector('.transport-catalog__search input').value === text, query);
      found.push(await tiles(page));
    }
    if (found[0].length === 0 || !found[0].includes('40hc')) throw new Error(`nothing found: ${JSON.stringify(found)}`);
    expectEqual(found[1], found[0], 'accented');
    expectEqual(found[2], found[0], 'quoted');
    await search.fill('no such body');
    await page.getByText('No results. Change your search or configure custom transport.').waitFor();
  });

  await checks.check('"Apply and recalculate loading" stores a new plan for the changed transport', withHost, async (page) => {
    await open(page);
    const first = await page.evaluate(() => window.__planner.getState().workspace.plans.harness.fingerprint);
    await page.getByRole('searchbox', { name: 'Search transport' }).fill('40HC');
    await page.locator('.transport-tile[data-preset="40hc"]').click();
    await page.getByTestId('transport-reference').getByText('40′ High Cube').waitFor();
    await page.getByRole('button', { name: 'Apply and recalculate loading' }).click();
    await page.waitForFunction(
      (before) => {
        const { workspace } = window.__planner.getState();
        const plan = workspace.plans.harness;
        return plan !== undefined && plan.fingerprint !== before && workspace.projects[0].containers.every((body) => body.preset === '40hc');
      },
      first,
    );
    const placed = await page.evaluate(() => window.__planner.getState().workspace.plans.harness.placements.length);
    expectEqual(placed, 4, 'placements of the new plan');
    await page.screenshot({ path: path.join(outDir, 'equipment-full.png') });
  });

  await checks.check('an invalid field inside closed details opens them and takes the focus', withHost, async (page) => {
    await open(page, 'simple');
    const details = page.locator('.equipment-details');
    await details.waitFor({ state: 'visible' });
    const gap = details.locator('input[name="gap"]');
    await gap.fill('99');
    await page.getByRole('button', { name: 'All transport types and parameters' }).click();
    await details.waitFor({ state: 'hidden' });
    await page.getByRole('button', { name: 'Apply and calculate' }).click();
    await details.waitFor({ state: 'visible' });
    await page.waitForFunction(() => document.activeElement?.getAttribute('name') === 'gap');
  });

  await checks.check('a source link outside the allowed hosts is copyable text and calls no host command', withHost, async (page) => {
    await open(page);
    await page.getByRole('button', { name: 'Sea containers' }).click();
    await page.locator('.transport-tile[data-preset="45hc"]').click();
    const link = page.getByTestId('transport-reference').locator('[data-external]');
    await link.first().waitFor();
    expectEqual(await link.evaluateAll((all) => all.map((node) => node.dataset.external)), ['text'], 'link kinds');
    const address = await link.locator('code').textContent();
    if (!address.startsWith('https://')) throw new Error(`the address shown is ${address}`);
    const before = (await hostCalls(page)).length;
    await link.locator('code').click();
    await link.getByRole('button', { name: 'Copy link' }).click();
    const after = (await hostCalls(page)).slice(before).map((call) => call.command);
    if (after.includes('host_open_external')) throw new Error(`the host was asked: ${after}`);
    expectEqual(await page.locator('a[data-external]').count(), 0, 'links that would open');
  });
});
