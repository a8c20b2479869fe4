// Benchmark: the plan views after a calculation, in Debian's Chromium with
// WebGL through SwiftShader on the runs test page (release policy). Measured
// as long tasks of the interface thread (PerformanceObserver), goal none
// above 50 ms: (1) a 500-unit plan from the click on the calculate button
// until the 3D stage shows every unit, (2) the switch to the top plan, and
// (3) the loading-order playback of one vehicle of 1,200 placements.
// Usage: node plan.bench.mjs <wasm dir> [rounds]
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { buildTestPage, serveStatic } from './harness/test-page.mjs';
import { installFakeHostInto } from './harness/fake-host.mjs';
import { writeWorkspace } from './harness/planner-store.mjs';
import { RELEASE_POLICY } from './cargo-files-fixtures.mjs';

const [wasmArg, roundsArg = '3'] = process.argv.slice(2);
const wasmDir = path.resolve(wasmArg);
const rounds = Number(roundsArg);
const here = path.dirname(fileURLToPath(import.meta.url));
const LONG_TASK_MS = 50;
const DEADLINE = { timeout: 120000 };
const args = ['--headless', '--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
  '--disable-quic', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist'];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** Starts recording long tasks in the page; `stopTasks` ends it after one more frame and answers their durations. */
const startTasks = (page) =>
  page.evaluate(() => {
    window.__tasks = [];
    window.__observer = new PerformanceObserver((list) => window.__tasks.push(...list.getEntries().map((entry) => entry.duration)));
    window.__observer.observe({ type: 'longtask' });
  });
const stopTasks = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) =>
        requestAnimationFrame(() =>
          setTimeout(() => {
            window.__observer.disconnect();
            resolve(window.__tasks);
          }, 0),
        ),
      ),
  );

const report = (what, perRound) => {
  const longest = perRound.map((tasks) => (tasks.length ? Math.max(...tasks) : 0));
  const over = perRound.flat().filter((ms) => ms > LONG_TASK_MS).length;
  console.log(`${what} (Chromium, SwiftShader, ${perRound.length} rounds)`);
  console.log(`  longest task: median ${median(longest).toFixed(0)} ms, max ${Math.max(...longest).toFixed(0)} ms; tasks above ${LONG_TASK_MS} ms: ${over} (goal: none)`);
};

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-plan-bench-'));
let server;
let browser;
let status = 0;
try {
  await buildTestPage(path.join(here, 'runs-harness'), dist, { alias: { '@engine-wasm': wasmDir } });
  server = await serveStatic(dist, RELEASE_POLICY);
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', timeout: 30000, args });
  const address = `http://127.0.0.1:${server.address().port}/`;
  const openRuns = async (query) => {
    const page = await browser.newPage();
    await installFakeHostInto(page);
    await page.setViewportSize({ width: 1400, height: 1000 });
    await page.goto(`${address}${query}`);
    await page.waitForSelector('[data-testid="planner"][data-state="ready"]', DEADLINE);
    await page.waitForFunction(() => window.__planner?.getState().workspace.plans.first !== undefined, undefined, DEADLINE);
    await writeWorkspace(page, (workspace) => ({ ...workspace, activeId: 'runs' }));
    await page.waitForFunction(() => document.querySelector('[data-testid="project-name"]')?.textContent === 'Runs project', undefined, DEADLINE);
    return page;
  };

  // (1) and (2): 500 units, calculated, shown in 3D, then from above.
  const page = await openRuns('?units=500');
  const shown3d = [];
  const shownTop = [];
  for (let round = 0; round < rounds; round++) {
    await page.evaluate(() => window.__planner.getState().patch({ mode: '3d' }));
    await page.waitForSelector('[data-testid="calculate"][data-state="idle"]:not([disabled])', DEADLINE);
    const before = await page.evaluate(() => window.__planner.getState().workspace.plans.runs ?? null);
    await startTasks(page);
    await page.getByTestId('calculate').click();
    await page.waitForFunction((old) => {
      const plan = window.__planner.getState().workspace.plans.runs;
      return plan !== undefined && JSON.stringify(plan) !== JSON.stringify(old) && document.querySelector('.plan-stage .scene-stage[data-cargo-visible-units="500"] canvas') !== null;
    }, before, DEADLINE);
    shown3d.push(await stopTasks(page));
    await startTasks(page);
    await page.getByTestId('mode-plan').click();
    await page.waitForFunction(() => document.querySelectorAll('.plan-stage svg[aria-label="Top loading view"] g[data-unit-id]').length === 500, undefined, DEADLINE);
    shownTop.push(await stopTasks(page));
  }
  report('500-unit plan from the calculate click until the 3D stage shows every unit', shown3d);
  report('500-unit plan switched to the top plan', shownTop);
  await page.close();

  // (3): playback of one vehicle of 1,200 placements in 3D, 50 groups of 24.
  const playback = await openRuns('?units=1200&small=1');
  await playback.getByTestId('calculate').click();
  await playback.waitForFunction(() => document.querySelector('.plan-stage .scene-stage[data-cargo-visible-units="1200"] canvas') !== null, undefined, DEADLINE);
  const played = [];
  for (let round = 0; round < Math.min(rounds, 2); round++) {
    await startTasks(playback);
    await playback.getByTestId('play').click();
    await playback.waitForFunction(() => !window.__planner.getState().playing && window.__planner.getState().visibleStep === 1200, undefined, DEADLINE);
    played.push(await stopTasks(playback));
  }
  report('playback of 1,200 placements in groups of 24 (3D stage)', played);
} catch (error) {
  console.log(`plan benchmark failed: ${error.message}`);
  status = 1;
} finally {
  await browser?.close();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
process.exit(status);
