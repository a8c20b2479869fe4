// The planner's engine runs in Debian's Chromium, on their test page
// (runs-harness/): the real start-up against the scripted host, real module
// workers of the packing engine, the release security policy, real clicks.
// Usage: node runs.e2e.mjs <wasm dir> <output dir>
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage, serveStatic } from './harness/test-page.mjs';
import { BrowserChecks, launchChromium } from './harness/browser.mjs';
import { installFakeHostInto } from './harness/fake-host.mjs';
import { writeWorkspace } from './harness/planner-store.mjs';
import { RELEASE_POLICY } from './cargo-files-fixtures.mjs';
import { lastToast } from './harness/toasts.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const here = path.dirname(fileURLToPath(import.meta.url));

const expectEqual = (actual, expected, what) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};

const withHost = (page) => installFakeHostInto(page);

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-runs-harness-'));
let server;
let browser;
let checks;
try {
  await buildTestPage(path.join(here, 'runs-harness'), dist, { alias: { '@engine-wasm': wasmDir } });
  server = await serveStatic(dist, RELEASE_POLICY);
  const address = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchChromium();
  checks = new BrowserChecks('planner runs', browser);

  const DEADLINE = { timeout: 60000 };
  const state = (page, script, arg) => page.evaluate(script, arg);
  /** Opens the page, waits for the automatic first calculation of the first project, then shows "runs". */
  const openRuns = async (page, units) => {
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(`${address}?units=${units}`);
    await page.waitForSelector('[data-testid="planner"][data-state="ready"], .fatal', DEADLINE);
    if ((await page.$('.fatal')) !== null) throw new Error('the failure screen is shown');
    await page.waitForFunction(() => window.__planner?.getState().workspace.plans.first !== undefined, undefined, DEADLINE);
    expectEqual(await state(page, () => window.__verify('first')), true, 'the first calculation verifies');
    await writeWorkspace(page, (workspace) => ({ ...workspace, activeId: 'runs' }));
    await page.waitForFunction(() => document.querySelector('[data-testid="project-name"]')?.textContent === 'Runs project', undefined, DEADLINE);
    await page.evaluate(() => window.__planner.getState().dismissToast());
  };
  const calculate = (page) => page.getByTestId('calculate');

  await checks.check('the automatic first calculation, then the calculate button, store verified plans', withHost, async (page) => {
    await openRuns(page, 24);
    expectEqual(await calculate(page).textContent(), 'Calculate loading', 'label without a plan');
    await calculate(page).click();
    await page.waitForFunction(() => window.__planner.getState().workspace.plans.runs !== undefined, undefined, DEADLINE);
    expectEqual(await state(page, () => window.__verify('runs')), true, 'the stored plan verifies');
    await lastToast(page, 'All 24 places placed');
    expectEqual(await calculate(page).textContent(), 'Recalculate', 'label with a plan');
    // Enabled again once the write is through, for the next calculation and the next.
    for (let round = 0; round < 2; round++) {
      await page.waitForSelector('[data-testid="calculate"][data-state="idle"]:not([disabled])', DEADLINE);
      await calculate(page).click();
      await page.waitForSelector('[data-testid="calculate"][data-state="idle"]', DEADLINE);
    }
    await page.waitForSelector('[data-testid="calculate"]:not([disabled])', DEADLINE);
    await page.waitForSelector('[data-testid="improve"]:not([disabled])', DEADLINE);
    expectEqual(await state(page, () => window.__planner.getState().workspace.histories.runs.entries.map((e) => e.reason)), ['Состояние до изменений', 'Пересчитана загрузка'], 'history');
    await page.screenshot({ path: path.join(outDir, 'runs-calculated.png') });
  });

  await checks.check('pressing the button while it reads "Undo" ends the run with no plan and no toast', withHost, async (page) => {
    await openRuns(page, 24);
    // The second press comes as soon as the button reads its stop label, while the new worker is still starting.
    await page.evaluate(() => {
      window.__labels = [];
      const button = document.querySelector('[data-testid="calculate"]');
      const observer = new MutationObserver(() => {
        if (button.dataset.state !== 'running') return;
        observer.disconnect();
        window.__labels.push(button.textContent);
        button.click();
      });
      observer.observe(button, { attributes: true, attributeFilter: ['data-state'] });
    });
    await calculate(page).click();
    await page.waitForFunction(() => window.__labels.length === 1, undefined, DEADLINE);
    await page.waitForSelector('[data-testid="calculate"][data-state="idle"]', DEADLINE);
    expectEqual(await state(page, () => window.__labels), ['Undo'], 'label while calculating');
    expectEqual(await calculate(page).textContent(), 'Calculate loading', 'label after the stop');
    expectEqual(await state(page, () => [window.__planner.getState().workspace.plans.runs ?? null, window.__planner.getState().toast]), [null, ''], 'after the stop');
    // A calculation started afterwards is the only one stored: the stopped one left nothing behind.
    await calculate(page).click();
    await page.waitForFunction(() => window.__planner.getState().workspace.plans.runs !== undefined, undefined, DEADLINE);
    expectEqual(await state(page, () => window.__planner.getState().workspace.histories.runs.entries.map((e) => e.reason)), ['Состояние до изменений', 'Пересчитана загрузка'], 'history');
  });
  await checks.check('the fleet search compares three containers in the real worker and applies the best option', withHost, async (page) => {
    await openRuns(page, 24);
    await page.getByTestId('find-transport').click();
    await page.waitForSelector('[data-testid="fleet-dialog"]', DEADLINE);
    // A custom trailer starts on the three sea containers.
    const chosen = await page.$$eval('.fleet-preset input:checked', (boxes) => boxes.map((box) => box.closest('[data-preset]').dataset.preset));
    expectEqual(chosen.sort(), ['20dc', '40dc', '40hc'], 'default presets');
    await page.getByTestId('fleet-compare').click();
    await page.waitForSelector('[data-testid="fleet-results"]', DEADLINE);
    const best = page.locator('.fleet-card', { has: page.locator('.fleet-card__badge--best') });
    await best.click();
    await page.waitForSelector('[data-testid="fleet-preview"] [data-testid="quality-checks"]', DEADLINE);
    await page.waitForSelector('[data-testid="fleet-preview"] [data-testid="layout-preview"]', DEADLINE);
    const entries = await state(page, () => window.__planner.getState().workspace.histories?.runs?.entries.length ?? 0);
    await page.waitForSelector('[data-testid="fleet-apply"]:not([disabled])', DEADLINE);
    await page.screenshot({ path: path.join(outDir, 'runs-fleet.png') });
    await page.getByTestId('fleet-apply').click();
    await page.waitForFunction(() => document.querySelector('[data-testid="fleet-dialog"]') === null, undefined, DEADLINE);
    await lastToast(page, 'Transport and layout applied. The previous plan is preserved in history.');
    expectEqual(await state(page, () => window.__verify('runs')), true, 'the applied plan verifies');
    const reasons = await state(page, () => window.__planner.getState().workspace.histories.runs.entries.map((e) => e.reason));
    expectEqual(reasons.slice(Math.max(entries, 1)), ['Применён подобранный транспорт'], 'one history entry for the apply');
    const preset = await state(page, () => window.__planner.getState().workspace.projects.find((p) => p.id === 'runs').equipment.preset);
    if (!['20dc', '40dc', '40hc'].includes(preset)) throw new Error(`the applied transport is ${preset}`);
  });
} catch (error) {
  if (checks) checks.fail('planner runs', error);
  else console.log(`not ok - planner runs: ${error.message}`);
} finally {
  await browser?.close();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
process.exit(checks?.finish() ? 0 : 1);
