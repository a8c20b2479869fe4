// The 3D editor panel in Debian's Chromium on the real WebAssembly engine: a
// test page (editor-harness/) is built from the interface's own modules and
// served locally under the release security policy. Units are placed both with
// the panel's own controls (coordinate fields, place button) and by clicking
// the floor in the real scene.
// Usage: node editor.e2e.mjs <wasm dir> <output dir>
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage, serveStatic } from './harness/test-page.mjs';
import { BrowserChecks, launchChromium } from './harness/browser.mjs';
import { PLANNER_PAGE_POLICY as POLICY } from './harness/policy.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const here = path.dirname(fileURLToPath(import.meta.url));


const expectEqual = (actual, expected, what) => {
  if (actual !== expected) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};

// Where a floor point of the harness's truck (body cm) shows in the fitted
// perspective view: an orthographic camera at (12, 9 + H/2 − 0.9, 12) aimed at
// the body's middle (0, H/2, 0), the body centred on the origin.
const TRUCK = { length: 7.2, width: 2.45, height: 2.5 };
function perspectiveFloorPixel(box, xCm, yCm) {
  const { length: L, width: W, height: H } = TRUCK;
  const target = [0, H / 2, 0];
  const eye = [12, 9 + H / 2 - 0.9, 12];
  const sub = (a, b) => a.map((v, i) => v - b[i]);
  const dot = (a, b) => a.reduce((sum, v, i) => sum + v * b[i], 0);
  const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  const unit = (a) => a.map((v) => v / Math.hypot(...a));
  const ahead = unit(sub(target, eye));
  const right = unit(cross(ahead, [0, 1, 0]));
  const up = cross(right, ahead);
  const zoom = Math.min(box.width / (1.2 * ((L + W) / Math.SQRT2) + 0.6), box.height / (1.25 * (0.33 * (L + W) + 0.89 * H) + 0.6));
  const offset = sub([xCm / 100 - L / 2, 0, yCm / 100 - W / 2], target);
  return { x: box.x + box.width / 2 + zoom * dot(offset, right), y: box.y + box.height / 2 - zoom * dot(offset, up) };
}

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-editor-harness-'));
let server;
let browser;
let checks;
try {
  await buildTestPage(path.join(here, 'editor-harness'), dist, { alias: { '@engine-wasm': wasmDir }, worker: { format: 'es' }, build: { assetsInlineLimit: 0 } });
  server = await serveStatic(dist, POLICY);
  const address = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchChromium();
  checks = new BrowserChecks('editor', browser);
  const none = async () => {};

  const open = async (page, query = '') => {
    await page.setViewportSize({ width: 1400, height: 1000 });
    await page.goto(address + query);
    await page.waitForFunction(() => document.getElementById('root')?.dataset.state !== 'loading');
    const state = await page.evaluate(() => document.getElementById('root')?.dataset.state);
    if (state !== 'ready') throw new Error(`harness: ${await page.locator('#root').textContent()}`);
    await page.locator('.editor-side').waitFor();
  };
  const side = (page) => page.locator('.editor-side');
  const placeButton = (page) => page.locator('.editor-apply .btn.primary');
  const field = (page, axis) => page.locator(`input[data-axis="${axis}"]`);
  const applied = async (page) => Number(await page.getByTestId('applied').textContent());
  const placements = async (page) => JSON.parse((await page.getByTestId('last-plan').textContent()) || '[]');
  // Resolves after `n` frames of the page.
  const frames = (page, n = 2) =>
    page.evaluate(
      (count) =>
        new Promise((resolve) => {
          let left = count;
          const next = () => (--left <= 0 ? resolve() : requestAnimationFrame(next));
          requestAnimationFrame(next);
        }),
      n,
    );

  await checks.check('two placements with the panel controls give two applied steps', none, async (page) => {
    await open(page);
    expectEqual(await side(page).getAttribute('data-mode'), 'add', 'mode of an empty plan');
    expectEqual(await side(page).getAttribute('data-valid'), 'true', 'first proposal at the wall');
    await placeButton(page).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="applied"]')?.textContent === '1');
    // The next unit is proposed where the last one went: it overlaps until moved.
    await page.waitForFunction(() => document.querySelector('.editor-side')?.getAttribute('data-valid') === 'false');
    if (await placeButton(page).isEnabled()) throw new Error('place button enabled on an overlapping proposal');
    await field(page, 'x').fill('200');
    await page.waitForFunction(() => document.querySelector('.editor-side')?.getAttribute('data-x') === '200');
    expectEqual(await side(page).getAttribute('data-valid'), 'true', 'moved proposal');
    await placeButton(page).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="applied"]')?.textContent === '2');
    expectEqual(await applied(page), 2, 'applied steps');
    const placed = await placements(page);
    expectEqual(placed.map((p) => `${p.unitId}@${p.x}`).join(' '), 'crate:1@0 crate:2@200', 'placed units');
    await page.screenshot({ path: path.join(outDir, 'editor-chromium.png') });
  });

  await checks.check('two clicks on the floor of the scene place two units as two applied steps', none, async (page) => {
    await open(page);
    const canvas = page.locator('.editor-viewport canvas');
    // The canvas first shows at the browser's default 300 × 150 until the scene sizes it to its
    // stage, and pointer editing listens only once its lazily loaded layer is mounted: measure
    // after both, and after a drawn frame (rays are cast through the matrices of the last frame).
    await page.waitForFunction(
      () => {
        const c = document.querySelector('.editor-viewport canvas');
        if (!(c instanceof HTMLCanvasElement) || c.dataset.pointerEditing !== 'ready' || !c.parentElement) return false;
        const own = c.getBoundingClientRect();
        const stage = c.parentElement.getBoundingClientRect();
        return own.width > 0 && Math.abs(own.width - stage.width) < 1 && Math.abs(own.height - stage.height) < 1;
      },
    );
    await frames(page);
    const box = await canvas.boundingBox();
    if (!box) throw new Error('no canvas');
    // Two floor points well apart in the perspective view: the door half and the closed-end half.
    for (const [i, [bx, by]] of [[520, 150], [200, 150]].entries()) {
      const { x, y } = perspectiveFloorPixel(box, bx, by);
      const before = await side(page).getAttribute('data-x');
      await page.mouse.move(x, y);
      // One hover over the floor moves the ghost under the pointer.
      await page
        .waitForFunction(
          (was) =>
            document.querySelector('.editor-viewport canvas')?.style.cursor === 'crosshair' &&
            document.querySelector('.editor-side')?.getAttribute('data-x') !== was,
          before,
        )
        .catch(async () => {
          const [cursor, now] = await page.evaluate(() => [
            document.querySelector('.editor-viewport canvas')?.style.cursor,
            document.querySelector('.editor-side')?.getAttribute('data-x'),
          ]);
          throw new Error(`the ghost does not follow the pointer (cursor ${cursor}, x ${now})`);
        });
      await page.waitForFunction(() => document.querySelector('.editor-side')?.getAttribute('data-valid') === 'true');
      await page.mouse.click(x, y);
      await page.waitForFunction((n) => document.querySelector('[data-testid="applied"]')?.textContent === String(n), i + 1);
    }
    const placed = await placements(page);
    expectEqual(placed.length, 2, 'placed units');
    if (placed[0].x === placed[1].x && placed[0].y === placed[1].y) throw new Error(`both at one spot: ${JSON.stringify(placed)}`);
    await page.screenshot({ path: path.join(outDir, 'editor-scene-chromium.png') });
  });

  await checks.check('in imperial units the grid reads in inches and coordinates are typed in inches', none, async (page) => {
    await open(page, '?units=imperial');
    const badge = (await page.locator('.editor-grid-badge').textContent()) ?? '';
    if (!/\b3\.937\b/.test(badge) || !/\bin\b/.test(badge)) throw new Error(`grid badge: ${badge}`);
    const option = (await page.locator('.editor-step-row option[value="25"]').textContent()) ?? '';
    expectEqual(option, '9.843 in', 'grid step choice of 25 cm');
    expectEqual(await field(page, 'x').getAttribute('data-unit-system'), 'imperial', 'x field units');
    await field(page, 'x').fill('50');
    await page.waitForFunction(() => document.querySelector('.editor-side')?.getAttribute('data-x') === '127');
    await placeButton(page).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="applied"]')?.textContent === '1');
    expectEqual((await placements(page))[0]?.x, 127, 'stored x of 50 in');
    // After the commit the field shows the stored value again in inches.
    expectEqual(await field(page, 'x').inputValue(), '50', 'x field after placing');
  });

  await checks.check('keys nudge by the grid step and Escape resets the proposal first', none, async (page) => {
    await open(page);
    await page.locator('.editor-viewport').click({ position: { x: 20, y: 20 } });
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => document.querySelector('.editor-side')?.getAttribute('data-x') === '10');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.querySelector('.editor-side')?.getAttribute('data-x') === '0');
  });

  await checks.check('in move mode a nudged unit is applied as one step', none, async (page) => {
    await open(page);
    await placeButton(page).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="applied"]')?.textContent === '1');
    await page.locator('.editor-choice .btn').nth(1).click();
    expectEqual(await side(page).getAttribute('data-mode'), 'move', 'mode');
    await page.locator('.editor-unit select').selectOption('crate:1');
    await page.locator('.editor-pad .btn').nth(2).click();
    await page.waitForFunction(() => document.querySelector('.editor-side')?.getAttribute('data-x') === '10');
    await page.screenshot({ path: path.join(outDir, 'editor-move-chromium.png') });
    await placeButton(page).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="applied"]')?.textContent === '2');
    expectEqual((await placements(page))[0]?.x, 10, 'stored x after the move');
    if (await placeButton(page).isEnabled()) throw new Error('apply enabled right after applying');
  });

  await checks.check('the walk-through opens from its view button and Escape returns to the perspective view', none, async (page) => {
    await open(page);
    await page.locator('.editor-views .btn').nth(4).click();
    await page.waitForFunction(() => document.querySelector('.editor-viewport canvas')?.dataset.cameraMode === 'first-person');
    expectEqual(await page.locator('.editor-panel').getAttribute('data-view'), 'firstPerson', 'view');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.querySelector('.editor-panel')?.getAttribute('data-view') === 'perspective');
  });
} catch (error) {
  console.log(`not ok - session: ${error.message}`);
  process.exitCode = 1;
} finally {
  await browser?.close();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
const results = checks?.results ?? [];
const failed = results.filter((ok) => !ok).length;
console.log(`editor e2e: ${results.length - failed} passed, ${failed} failed`);
process.exit(failed || process.exitCode ? 1 : 0);
