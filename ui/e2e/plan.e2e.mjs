// The planner's plan views in Debian's Chromium on the planner's test page
// (planner-harness/): WebGL through SwiftShader for the 3D stage, and a
// second browser without WebGL for the scene's fallback. Clicks are real input.
// Usage: node plan.e2e.mjs <wasm dir> <output dir>
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { DEADLINE_MS } from './harness/wait.mjs';
import { BrowserChecks } from './harness/browser.mjs';
import { installFakeHostInto } from './harness/fake-host.mjs';
import { openPlanner, servePlannerPage } from './harness/planner-page.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
mkdirSync(outDir, { recursive: true });
const DEADLINE = { timeout: DEADLINE_MS };
const common = ['--headless', '--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'];
const launch = (args) => chromium.launch({ executablePath: '/usr/bin/chromium', timeout: DEADLINE_MS, args: [...common, ...args] });
const withWebgl = ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist'];
const withoutWebgl = ['--disable-gpu', '--disable-webgl', '--disable-3d-apis'];

const expectEqual = (actual, expected, what) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};
const withHost = (page) => installFakeHostInto(page);
const state = (page, script, arg) => page.evaluate(script, arg);

let served;
const browsers = [];
const suites = [];
try {
  served = await servePlannerPage(wasmDir);
  const { address } = served;

  /** The harness after its automatic first calculation, with the toast gone. */
  const open = async (page, suffix = '') => {
    await openPlanner(page, address + suffix, { height: 1000 });
    await page.waitForFunction(() => window.__planner.getState().workspace.plans.harness !== undefined, undefined, DEADLINE);
    await page.waitForSelector('[data-testid="calculate"][data-state="idle"]:not([disabled])', DEADLINE);
    await state(page, () => window.__planner.getState().dismissToast());
  };
  const placedCount = (page) => state(page, () => window.__planner.getState().workspace.plans.harness.placements.filter((p) => p.container === 0).length);
  const selected = (page) => state(page, () => window.__planner.getState().selectedUnitId);

  const gl = await launch(withWebgl);
  browsers.push(gl);
  const checks = new BrowserChecks('plan views', gl);
  suites.push(checks);

  await checks.check('the 3D stage shows every placed unit of the vehicle and the figures show a fill rate', withHost, async (page) => {
    await open(page);
    const count = await placedCount(page);
    await page.waitForSelector(`.scene-stage[data-cargo-visible-units="${count}"] canvas`, DEADLINE);
    expectEqual(await page.textContent('[data-testid="stage-units"]'), `${count} units`, 'units of the top line');
    const fill = await page.textContent('[data-testid="fill-rate"]');
    if (!/^\d+(\.\d)?%$/.test(fill)) throw new Error(`fill rate ${JSON.stringify(fill)}`);
    expectEqual(await page.textContent('[data-testid="playback-counter"]'), `${count} / ${count} places`, 'playback counter');
    await page.screenshot({ path: path.join(outDir, 'plan-3d.png') });
  });

  await checks.check('a click on the top plan selects a unit; one that ends 4 px away does not', withHost, async (page) => {
    await open(page);
    await page.getByTestId('mode-plan').click();
    const units = page.locator('.plan-stage svg[aria-label="Top loading view"] g[data-unit-id]');
    await units.first().waitFor(DEADLINE);
    const ids = await units.evaluateAll((nodes) => nodes.map((node) => node.getAttribute('data-unit-id')));
    if (ids.length < 2) throw new Error(`only ${ids.length} units drawn`);
    const centre = async (id) => {
      const box = await page.locator(`.plan-stage g[data-unit-id="${id}"] rect`).first().boundingBox();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    };
    const first = await centre(ids[0]);
    await page.mouse.click(first.x, first.y);
    expectEqual(await selected(page), ids[0], 'selected by a click');
    await page.waitForSelector(`.plan-stage g[data-unit-id="${ids[0]}"][data-selected="true"]`, DEADLINE);
    // The second unit: pressed, moved 4 px, released on the same unit.
    const second = await centre(ids[1]);
    await page.mouse.move(second.x, second.y);
    await page.mouse.down();
    await page.mouse.move(second.x + 4, second.y, { steps: 2 });
    await page.mouse.up();
    expectEqual(await selected(page), ids[0], 'selection after a click that moved 4 px');
    // Within 3 px it is still a click.
    await page.mouse.move(second.x, second.y);
    await page.mouse.down();
    await page.mouse.move(second.x + 2, second.y, { steps: 2 });
    await page.mouse.up();
    expectEqual(await selected(page), ids[1], 'selection after a click that moved 2 px');
    await page.screenshot({ path: path.join(outDir, 'plan-top.png') });
  });

  await checks.check('the layout review applies a candidate as one history entry', withHost, async (page) => {
    await open(page, '?cargo=mixed');
    const before = await state(page, () => [window.__planner.getState().workspace.histories.harness.entries.length, window.__planner.getState().undoStack.past.length]);
    await page.getByTestId('improve').click();
    await page.waitForSelector('[data-testid="layout-review"]', { timeout: 60000 });
    const candidates = await page.locator('[data-testid="review-candidate"]').count();
    if (candidates === 0) throw new Error('the search offered no candidate for the fixture');
    await page.screenshot({ path: path.join(outDir, 'plan-review.png') });
    await page.getByTestId('review-apply').click();
    await page.waitForSelector('[data-testid="layout-review"]', { state: 'detached', ...DEADLINE });
    const after = await state(page, () => [window.__planner.getState().workspace.histories.harness.entries.length, window.__planner.getState().undoStack.past.length]);
    expectEqual(after, [before[0] + 1, before[1] + 1], 'history entries and undo steps');
    const reason = await state(page, () => window.__planner.getState().workspace.histories.harness.entries.at(-1).reason);
    if (!reason.startsWith('Принято улучшение')) throw new Error(`last reason ${reason}`);
  });

  await checks.check('"Keep current" closes the review and leaves the plan', withHost, async (page) => {
    await open(page);
    const plan = await state(page, () => JSON.stringify(window.__planner.getState().workspace.plans.harness));
    await page.getByTestId('improve').click();
    await page.waitForSelector('[data-testid="layout-review"]', { timeout: 60000 });
    await page.getByTestId('review-keep').click();
    await page.waitForSelector('[data-testid="layout-review"]', { state: 'detached', ...DEADLINE });
    expectEqual(await state(page, () => [JSON.stringify(window.__planner.getState().workspace.plans.harness), window.__planner.getState().run.pendingImprovement]), [plan, null], 'after keeping');
  });

  const none = await launch(withoutWebgl);
  browsers.push(none);
  const fallback = new BrowserChecks('plan views without WebGL', none);
  suites.push(fallback);
  await fallback.check('without WebGL the 3D stage falls back to the top plan, which selects', withHost, async (page) => {
    await open(page);
    const drawing = page.locator('.plan-stage .scene-fallback svg[aria-label="Top loading view"]');
    await drawing.waitFor(DEADLINE);
    expectEqual(await page.locator('.plan-stage canvas').count(), 0, 'canvases');
    const count = await placedCount(page);
    expectEqual(await drawing.locator('g[data-unit-id]').count(), count, 'units drawn');
    const id = await drawing.locator('g[data-unit-id]').last().getAttribute('data-unit-id');
    await drawing.locator(`g[data-unit-id="${id}"] rect`).first().click();
    expectEqual(await selected(page), id, 'selected in the fallback');
    await page.waitForSelector(`.scene-fallback g[data-unit-id="${id}"][data-selected="true"]`, DEADLINE);
    // The selection bar offers the unit's actions.
    await page.waitForSelector('[data-testid="selection-bar"] [data-testid="pin"]', DEADLINE);
  });
  await fallback.check('the editor on the top plan snaps its draft to the grid step at the pointer', withHost, async (page) => {
    await open(page);
    // The surface tool moves the selected unit's draft to where the plan is clicked.
    await state(page, () => {
      const s = window.__planner.getState();
      s.patchEditor({ preferences: { ...s.editor.preferences, tool: 'surface', step: 10, mode: 'move' } });
    });
    await page.getByTestId('open-editor').click();
    const drawing = page.locator('.scene-fallback svg[aria-label="Top loading view"][data-placing="true"]');
    await drawing.waitFor(DEADLINE);
    // The full page lays out its cards above the plan: bring it into the viewport before clicking.
    await drawing.scrollIntoViewIfNeeded();
    const unit = await state(page, () => {
      const s = window.__planner.getState();
      return s.workspace.plans.harness.placements.find((p) => p.unitId === s.selectedUnitId);
    });
    // A floor point clear of every unit, in plan centimetres, and where it is on the screen.
    const target = { x: 333, y: 147 };
    const client = await drawing.evaluate((svg, point) => {
      const p = new DOMPoint(point.x, point.y).matrixTransform(svg.getScreenCTM());
      return { x: p.x, y: p.y };
    }, target);
    await page.mouse.click(client.x, client.y);
    const snap = (value) => Math.round(value / 10) * 10;
    const expected = [snap(target.x - unit.length / 2), snap(target.y - unit.width / 2)];
    await page.waitForFunction(
      ([x, y]) => {
        const draft = document.querySelector('.scene-fallback .top-plan-draft');
        return draft !== null && Math.abs(Number(draft.getAttribute('x')) - x) < 0.01 && Math.abs(Number(draft.getAttribute('y')) - y) < 0.01;
      },
      expected,
      DEADLINE,
    ).catch(async () => {
      const draft = await page.locator('.scene-fallback .top-plan-draft').evaluate((node) => [node.getAttribute('x'), node.getAttribute('y')]).catch(() => null);
      throw new Error(`draft at ${JSON.stringify(draft)}, expected ${JSON.stringify(expected)}`);
    });
    await page.screenshot({ path: path.join(outDir, 'plan-editor-draft.png') });
  });
} catch (error) {
  console.log(`not ok - plan views: ${error.message}`);
  suites.push({ finish: () => false });
} finally {
  for (const browser of browsers) await browser.close();
  served?.close();
}
process.exit(suites.map((suite) => suite.finish()).every(Boolean) ? 0 : 1);
