// The checks tab in Debian's Chromium, on its test page (checks-harness/):
// the real start-up against the scripted host, a real packing worker for the
// axle search, the release security policy, real clicks and keys.
// Usage: node checks.e2e.mjs <wasm dir> <output dir>
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage, serveStatic } from './harness/test-page.mjs';
import { BrowserChecks, launchChromium } from './harness/browser.mjs';
import { installFakeHostInto } from './harness/fake-host.mjs';
import { untilEqual, waitUntil } from './harness/wait.mjs';
import { RELEASE_POLICY } from './cargo-files-fixtures.mjs';
import { lastToast } from './harness/toasts.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const here = path.dirname(fileURLToPath(import.meta.url));

const expectEqual = (actual, expected, what) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};

const withHost = (page) => installFakeHostInto(page);
// A valid SSCC: check digit 0 for these seventeen digits.
const SSCC = '012345678901234560';

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-checks-harness-'));
let server;
let browser;
let checks;
try {
  await buildTestPage(path.join(here, 'checks-harness'), dist, { alias: { '@engine-wasm': wasmDir } });
  server = await serveStatic(dist, RELEASE_POLICY);
  const address = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchChromium();
  checks = new BrowserChecks('checks tab', browser);

  const DEADLINE = { timeout: 60000 };
  const state = (page, script, arg) => page.evaluate(script, arg);
  const openChecks = async (page) => {
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(address);
    await page.waitForSelector('[data-testid="planner"][data-state="ready"], .fatal', DEADLINE);
    if ((await page.$('.fatal')) !== null) throw new Error(`the failure screen is shown: ${await page.textContent('.fatal')}`);
    await page.click('#planner-tab-checks');
    await page.waitForSelector('[data-testid="checks-tab"]', DEADLINE);
  };
  const axleRows = (page) =>
    page.$$eval('[data-testid="axle-loads"] [data-testid="axle-table"] tbody tr', (rows) => rows.map((row) => [row.dataset.key, row.dataset.status, row.children[1].textContent]));

  await checks.check('the tab of a plan with an axle model: summary, axle loads, balance, no warning dot', withHost, async (page) => {
    await openChecks(page);
    const rows = await page.$$eval('.checks-summary__row', (items) => items.map((item) => [item.dataset.testid, item.dataset.satisfied, item.querySelector('p').textContent]));
    expectEqual(rows.slice(0, 2), [
      ['check-geometry', 'true', 'Boundaries, door opening, mutual intersections, and full support have been verified for placed locations.'],
      ['check-placed', 'true', '4 of 4 places in the plan'],
    ], 'summary rows');
    expectEqual(rows.at(-1)[0], 'check-strength', 'the strength row after the panels');
    // The tab shows its panels one task after another: the table is waited for, not read at once.
    await untilEqual('axle rows', () => axleRows(page), [['front', 'ok', '4,166.7'], ['rear', 'ok', '2,033.3'], ['body-gross', 'ok', '6,200']]);
    expectEqual(await page.$$eval('[data-testid="axle-table"] thead th', (cells) => cells.map((cell) => cell.textContent)), ['Axle / group / mass', 'Calculated, kg', 'Limit, kg', 'Remaining capacity, kg', 'Status'], 'axle headers');
    expectEqual(await page.$('[data-testid="checks-dot"]'), null, 'the tab has no warning dot');
    await page.waitForSelector('[data-testid="container-balance"][data-status="calculated"]');
    // The plan views' quality figures in the layout quality card.
    const quality = await page.textContent('[data-testid="quality-checks"]');
    if (!quality.includes('Placed') || !quality.includes('Free floor rectangle')) throw new Error(`quality card ${JSON.stringify(quality)}`);
    await page.screenshot({ path: path.join(outDir, 'checks-tab.png'), fullPage: true });
  });

  await checks.check('"Axle load balancing" opens the review; applying it stores the plan with one history entry', withHost, async (page) => {
    await openChecks(page);
    const before = await state(page, () => window.__planner.getState().workspace.plans.checks);
    await page.click('[data-testid="axle-balance"]');
    await page.waitForSelector('[data-testid="axle-review"]', DEADLINE);
    expectEqual(await page.$$eval('[data-testid="axle-review-vehicle"]', (sections) => sections.map((s) => s.dataset.vehicle)), ['1'], 'review sections');
    expectEqual(await page.$$eval('[data-testid="axle-review"] [data-testid="axle-table"]', (tables) => tables.length), 2, 'now and proposed');
    // The candidate's layout preview of the plan views.
    if (!(await page.textContent('[data-testid="axle-review"]')).includes('Container in preview')) throw new Error('the review shows no layout preview');
    await page.screenshot({ path: path.join(outDir, 'checks-axle-review.png') });
    await page.click('[data-testid="axle-review-apply"]');
    await page.waitForFunction(() => window.__planner.getState().run.pendingAxle === null && document.querySelector('[data-testid="axle-review"]') === null, undefined, DEADLINE);
    const after = await state(page, () => window.__planner.getState().workspace.plans.checks);
    if (JSON.stringify(after.placements) === JSON.stringify(before.placements)) throw new Error('the stored plan did not change');
    expectEqual(await state(page, () => window.__planner.getState().workspace.histories.checks.entries.map((e) => e.reason)), ['Состояние до изменений', 'Принята балансировка по осям'], 'history');
    await lastToast(page, 'Axle balancing applied. The previous plan is saved in history.');
    const front = await waitUntil('the axle table of the new plan', async () => {
      const [row] = await axleRows(page);
      return row !== undefined && row[2] !== '4,166.7' && row;
    });
    expectEqual([front[0], front[1]], ['front', 'ok'], 'the tab shows the new plan');
  });

  await checks.check('the code dialog: Enter validates and saves nothing; "Assign code" stores the 18 digits', withHost, async (page) => {
    await openChecks(page);
    await page.click('[data-testid="unit-code-assign"]');
    await page.waitForSelector('[data-testid="unit-code-dialog"]');
    await page.fill('[data-testid="unit-code-input"]', `(00)${SSCC}`);
    await page.press('[data-testid="unit-code-input"]', 'Enter');
    await page.waitForFunction(() => document.querySelector('[data-testid="unit-code-feedback"]').textContent.includes('Code validated.'));
    expectEqual(await state(page, () => window.__planner.getState().workspace.projects[0].unitIdentifiers ?? null), null, 'nothing saved by Enter');
    expectEqual(await page.textContent('[data-testid="unit-code-feedback"] p'), `To be saved: SSCC — ${SSCC}`, 'preview');
    await page.click('[data-testid="unit-code-submit"]');
    await page.waitForSelector('[data-testid="unit-code-dialog"]', { state: 'detached' });
    const stored = await state(page, () => window.__planner.getState().workspace.projects[0].unitIdentifiers.bindings);
    expectEqual(stored.map((b) => [b.kind, b.value]), [['sscc', SSCC]], 'stored binding');
    await lastToast(page, 'External unit codes updated');
    await page.waitForSelector(`[data-testid="unit-code"] code:text("${SSCC}")`);
  });
} catch (error) {
  if (checks) checks.fail('checks tab', error);
  else console.log(`not ok - checks tab: ${error.message}`);
} finally {
  await browser?.close();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
process.exit(checks?.finish() ? 0 : 1);
