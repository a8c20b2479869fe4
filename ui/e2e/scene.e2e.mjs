// The 3D plan scene in Debian's Chromium, WebGL through SwiftShader: a test page
// (scene-harness/) is built from the interface's own modules and served locally.
// Usage: node scene.e2e.mjs <output dir>   (pictures of each camera preset go there)
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { DEADLINE_MS } from './harness/wait.mjs';
import { buildTestPage, serveStatic } from './harness/test-page.mjs';
import { BrowserChecks } from './harness/browser.mjs';
import { gridCell } from './scene-harness/fixture.mjs';

const [outDir = path.join(os.tmpdir(), 'qb-scene-out')] = process.argv.slice(2).map((arg) => path.resolve(arg));
mkdirSync(outDir, { recursive: true });
const here = path.dirname(fileURLToPath(import.meta.url));
// The scene's records come through the engine's door, which names its WebAssembly build.
const engineAlias = { '@engine-wasm': process.env.QB_WASM_DIR ?? path.resolve(here, '../../build/wasm') };


const common = ['--headless', '--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--no-first-run', '--disable-quic'];
const launch = (args) => chromium.launch({ executablePath: '/usr/bin/chromium', timeout: DEADLINE_MS, args: [...common, ...args] });
const withWebgl = ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist'];
const withoutWebgl = ['--disable-gpu', '--disable-webgl', '--disable-3d-apis'];

const expectEqual = (actual, expected, what) => {
  if (actual !== expected) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};

const BODY = { length: 12, width: 2.4, height: 2.5 };
const VIEWPORT = { width: 1200, height: 600 };
// Fitted zoom of the top view: min(w / (1.2 L + 0.6), h / (1.25 W + 0.6)) pixels per metre.
const TOP_ZOOM = Math.min(VIEWPORT.width / (1.2 * BODY.length + 0.6), VIEWPORT.height / (1.25 * BODY.width + 0.6));

/** Page pixel of a body point (cm) seen from above: the door end to the right, side Y = 0 at the top. */
async function topPixel(page, xCm, yCm) {
  const box = await page.locator('canvas').boundingBox();
  return {
    x: box.x + box.width / 2 + (xCm / 100 - BODY.length / 2) * TOP_ZOOM,
    y: box.y + box.height / 2 + (yCm / 100 - BODY.width / 2) * TOP_ZOOM,
  };
}

async function frames(page) {
  return page.evaluate(() => window.sceneHarness.frames);
}

/**
 * Applies a harness change and waits until the scene has drawn a frame after it;
 * a change of plan makes a new scene, so then the frame must come from a new canvas.
 */
async function apply(page, config) {
  const before = await frames(page);
  await page.evaluate((next) => {
    window.previousCanvas = document.querySelector('canvas');
    window.sceneHarness.set(next);
  }, config);
  const fresh = config.units !== undefined || config.plan !== undefined;
  await page.waitForFunction(
    ([n, remount]) => {
      const canvas = document.querySelector('canvas');
      if (remount) return canvas !== null && canvas !== window.previousCanvas && window.sceneHarness.canvasFrames > 0 && canvas.dataset.cargoRenderMode;
      return window.sceneHarness.frames > n;
    },
    [before, fresh],
  );
}

async function open(page, address, config) {
  await page.setViewportSize({ width: 1280, height: 700 });
  await page.goto(`${address}?config=${encodeURIComponent(JSON.stringify(config))}`);
  await page.locator('canvas').waitFor();
  await page.waitForFunction(() => window.sceneHarness.frames > 0);
}

const mode = (page) =>
  page.evaluate(() => ({
    root: document.querySelector('.scene-stage')?.getAttribute('data-cargo-render-mode'),
    canvas: document.querySelector('canvas')?.dataset.cargoRenderMode,
    units: document.querySelector('canvas')?.dataset.cargoVisibleUnits,
    labels: document.querySelector('canvas')?.dataset.cargoLabelCount,
  }));

const selected = (page) => page.getByTestId('selected').textContent();

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-scene-harness-'));
let server;
const browsers = [];
let ok = false;
try {
  const output = await buildTestPage(path.join(here, 'scene-harness'), dist, { alias: engineAlias, build: { chunkSizeWarningLimit: 4000 } });
  server = await serveStatic(dist);
  const address = `http://127.0.0.1:${server.address().port}/`;
  const gl = await launch(withWebgl);
  browsers.push(gl);
  const checks = new BrowserChecks('scene', gl);
  const none = async () => {};

  await checks.check('the scene’s three.js code is in a lazily loaded chunk, not the first one', none, async () => {
    const chunks = (Array.isArray(output) ? output : [output]).flatMap((o) => o.output).filter((c) => c.type === 'chunk');
    const drawing = (c) => c.code.includes('WebGLRenderer');
    const byName = new Map(chunks.map((c) => [c.fileName, c]));
    const entry = chunks.filter((c) => c.isEntry);
    expectEqual(entry.length, 1, 'entry chunks');
    // Everything the first chunk loads before it runs: its static imports, transitively.
    const eager = new Set();
    const visit = (c) => {
      if (eager.has(c)) return;
      eager.add(c);
      for (const name of c.imports) visit(byName.get(name));
    };
    visit(entry[0]);
    expectEqual([...eager].some(drawing), false, 'renderer loaded with the first chunk');
    expectEqual(chunks.some((c) => !eager.has(c) && drawing(c)), true, 'renderer in a lazily loaded chunk');
  });

  await checks.check('units are drawn one by one up to 255 and in batches from 256', none, async (page) => {
    await open(page, address, { plan: 'grid', units: 255 });
    expectEqual(JSON.stringify(await mode(page)), JSON.stringify({ root: 'individual', canvas: 'individual', units: '255', labels: '255' }), '255 units');
    await apply(page, { units: 256 });
    const batched = await mode(page);
    expectEqual(batched.root, 'instanced', 'root at 256 units');
    expectEqual(batched.canvas, 'instanced', 'canvas at 256 units');
    await apply(page, { units: 1000, labels: true, selected: 'a:500' });
    expectEqual((await mode(page)).labels, '12', 'labels of 1,000 batched units');
  });

  await checks.check('after a small plan has been shown, the first frame of a batched plan compiles no shader program', none, async (page) => {
    await open(page, address, { plan: 'grid', units: 20, keep: true });
    const programs = () => page.evaluate(() => window.sceneHarness.programs());
    // The batched drawing's surface and shadow depth are compiled once the page is idle.
    await page.locator('canvas[data-batch-programs-ready="true"]').waitFor({ timeout: DEADLINE_MS });
    const warmed = await programs();
    const before = await frames(page);
    await page.evaluate(() => window.sceneHarness.set({ units: 300 }));
    await page.waitForFunction((n) => window.sceneHarness.frames > n && document.querySelector('canvas')?.dataset.cargoRenderMode === 'instanced', before);
    expectEqual(await programs(), warmed, 'shader programs after the first batched frame');
  });

  await checks.check('the list of placed units of a large plan is filled once it has been shown', none, async (page) => {
    await open(page, address, { plan: 'grid', units: 300, unitSelector: true, selected: 'a:7' });
    const list = page.getByTestId('placed-unit-selector');
    await page.waitForFunction(() => document.querySelector('[data-testid="placed-unit-selector"]')?.dataset.filled === 'true');
    expectEqual(await list.locator('option').count(), 301, 'options');
    expectEqual(await list.inputValue(), 'a:7', 'selected unit');
  });

  for (const [units, modeName, index] of [[20, 'individual', 13], [300, 'instanced', 284]]) {
    await checks.check(`a click on a unit in the top view selects it, a 4-pixel drag does not (${modeName})`, none, async (page) => {
      await open(page, address, { plan: 'grid', units, view: 'top', selected: null });
      expectEqual((await mode(page)).canvas, modeName, 'drawing mode');
      const cell = gridCell(index);
      const target = await topPixel(page, cell.x + 60, cell.y + 40);
      await page.mouse.click(target.x, target.y);
      await page.waitForFunction(() => window.sceneHarness.selections.length > 0);
      expectEqual(await selected(page), `a:${index + 1}`, 'selected after the click');

      const other = gridCell(index - 1);
      const start = await topPixel(page, other.x + 60, other.y + 40);
      await page.mouse.move(start.x, start.y);
      await page.mouse.down();
      await page.mouse.move(start.x + 4, start.y, { steps: 2 });
      await page.mouse.up();
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      expectEqual(await selected(page), `a:${index + 1}`, 'selected after the drag');
      expectEqual(await page.evaluate(() => window.sceneHarness.selections.length), 1, 'selection calls');

      // A click beside the body, on the ground, clears the selection.
      const ground = await topPixel(page, 600, -150);
      await page.mouse.click(ground.x, ground.y);
      await page.waitForFunction(() => window.sceneHarness.selections.length > 1);
      expectEqual(await selected(page), 'none', 'selected after a click on the ground');
    });
  }

  // The body's top edge and the anchor of its height label, in the scene frame.
  const { length: L, width: W, height: H } = BODY;
  const topEdge = [[-L / 2, H, -W / 2], [L / 2, H, -W / 2], [L / 2, H, W / 2], [-L / 2, H, W / 2]];
  const heightLabel = [-L / 2, H + 0.25, -W / 2];
  const expectAimed = async (page, what) => {
    const aim = await page.evaluate((points) => window.sceneHarness.aim(points), topEdge);
    const expected = [0, H / 2, 0];
    if (!aim.target || aim.target.some((v, i) => Math.abs(v - expected[i]) > 1e-9)) {
      throw new Error(`${what}: orbit target ${JSON.stringify(aim.target)}, expected ${JSON.stringify(expected)}`);
    }
    const { width, height } = aim.canvas;
    const off = aim.points.filter(({ x, y }) => x < 0 || x > width || y < 0 || y > height);
    if (off.length > 0) throw new Error(`${what}: top edge outside the canvas at ${JSON.stringify(off)}`);
    const label = aim.labels.find((l) => l.at.every((v, i) => Math.abs(v - heightLabel[i]) < 1e-6));
    if (!label) throw new Error(`${what}: no height label among ${aim.labels.length} labels`);
    if (label.left < 0 || label.top < 0 || label.right > width || label.bottom > height) {
      throw new Error(`${what}: height label at ${JSON.stringify(label)} outside the ${width}×${height} canvas`);
    }
  };
  // Fonts in, then one frame more, so the picture shows every label as drawn.
  const settled = (page) => page.evaluate(async () => {
    await document.fonts.ready;
    await window.sceneHarness.redraw();
  });

  for (const view of ['perspective', 'top', 'side', 'door']) {
    await checks.check(`the ${view} view aims at the body’s middle from its first frame, top edge and height label in sight (picture in the output folder)`, none, async (page) => {
      await open(page, address, { plan: 'mixed', view, selected: null, labels: true, measure: true });
      await expectAimed(page, `${view} at mount`);
      await settled(page);
      await page.locator('canvas').screenshot({ path: path.join(outDir, `scene-${view}.png`) });
    });
  }

  await checks.check('a reset and a change of view aim at the body’s middle again after a pan', none, async (page) => {
    await open(page, address, { plan: 'mixed', view: 'side', labels: true, measure: true });
    await page.evaluate(() => window.sceneHarness.pan());
    const panned = await page.evaluate(() => window.sceneHarness.aim([]).target);
    if (Math.abs(panned[1] - H / 2) < 1e-6) throw new Error(`the pan left the target at ${JSON.stringify(panned)}`);
    await apply(page, { reset: 1 });
    await expectAimed(page, 'side after a reset');
    await page.evaluate(() => window.sceneHarness.pan());
    await apply(page, { view: 'perspective' });
    await expectAimed(page, 'perspective after a change of view');
  });

  const none2 = await launch(withoutWebgl);
  browsers.push(none2);
  const fallback = new BrowserChecks('scene fallback', none2);
  await fallback.check('without WebGL the top plan view is shown with the same selection', none, async (page) => {
    await page.goto(`${address}?config=${encodeURIComponent(JSON.stringify({ plan: 'grid', units: 20, selected: 'a:5' }))}`);
    await page.locator('.scene-fallback').waitFor();
    expectEqual(await page.locator('canvas').count(), 0, 'canvases');
    expectEqual(await page.locator('.scene-fallback [data-selected="true"]').getAttribute('data-unit-id'), 'a:5', 'selected in the fallback');
    await page.locator('.scene-fallback [data-unit-id="a:7"]').click();
    expectEqual(await selected(page), 'a:7', 'selected after a click in the fallback');
    expectEqual(await page.locator('.scene-fallback [data-selected="true"]').getAttribute('data-unit-id'), 'a:7', 'shown as selected');
  });

  // Figures, not a pass mark: first frame and frame cost for a full project.
  try {
    const context = await gl.newContext();
    context.setDefaultTimeout(DEADLINE_MS);
    const page = await context.newPage();
    await open(page, address, { plan: 'grid', units: 20, view: 'perspective' });
    const baseline = await page.evaluate(() => {
      const draws = Array.from({ length: 15 }, () => window.sceneHarness.renderOnce());
      return [...draws].sort((a, b) => a - b)[7];
    });
    // From the change of plan (a new scene) to its first frame read back.
    const firstFrame = (config, units) =>
      page.evaluate(
        ([next, count]) =>
          new Promise((resolve) => {
            const previous = document.querySelector('canvas');
            const started = performance.now();
            window.sceneHarness.set(next);
            const wait = () => {
              const canvas = document.querySelector('canvas');
              if (canvas && canvas !== previous && window.sceneHarness.canvasFrames > 0 && canvas.dataset.cargoVisibleUnits === String(count)) {
                const context = canvas.getContext('webgl2') ?? canvas.getContext('webgl');
                context.readPixels(0, 0, 1, 1, context.RGBA, context.UNSIGNED_BYTE, new Uint8Array(4));
                resolve(performance.now() - started);
              } else requestAnimationFrame(wait);
            };
            requestAnimationFrame(wait);
          }),
        [config, units],
      );
    const small = { length: 24, width: 24, height: 25 };
    const firstSmall = await firstFrame({ units: 21, labels: true, size: small }, 21);
    const first = await firstFrame({ units: 2500, labels: true, size: small }, 2500);
    const figures = await page.evaluate(async () => {
      const draws = [];
      const steps = [];
      for (let i = 0; i < 30; i += 1) draws.push(window.sceneHarness.renderOnce());
      for (let i = 0; i < 30; i += 1) steps.push(await window.sceneHarness.step());
      const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
      return { draw: median(draws), step: median(steps), mode: document.querySelector('canvas').dataset.cargoRenderMode };
    });
    console.log(
      `info - 2,500 units (${figures.mode}, SwiftShader, 1200×600): first frame ${first.toFixed(0)} ms after mounting (21 units: ${firstSmall.toFixed(0)} ms); ` +
        `one frame drawn ${figures.draw.toFixed(1)} ms (median of 30; 20 units: ${baseline.toFixed(1)} ms); camera step to frame on screen ${figures.step.toFixed(1)} ms (median of 30)`,
    );
    await context.close();
  } catch (error) {
    console.log(`info - 2,500-unit figures not taken: ${error.message}`);
  }

  ok = checks.finish() & fallback.finish();
} catch (error) {
  console.log(`not ok - scene checks could not run: ${error.stack ?? error.message}`);
} finally {
  for (const browser of browsers) await browser.close().catch(() => undefined);
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
process.exit(ok ? 0 : 1);
