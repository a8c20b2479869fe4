// Benchmark: a calculation of 500 units from the click on the calculate
// button to the stored plan, in Debian's Chromium on the runs test page (real
// module worker, release policy). The page records long tasks of the
// interface thread with a PerformanceObserver; the goal is none above 50 ms.
// Usage: node runs.bench.mjs <wasm dir> [units] [rounds]
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage, serveStatic } from './harness/test-page.mjs';
import { launchChromium } from './harness/browser.mjs';
import { installFakeHostInto } from './harness/fake-host.mjs';
import { writeWorkspace } from './harness/planner-store.mjs';
import { RELEASE_POLICY } from './cargo-files-fixtures.mjs';

const [wasmArg, unitsArg = '500', roundsArg = '7'] = process.argv.slice(2);
const wasmDir = path.resolve(wasmArg);
const units = Number(unitsArg);
const rounds = Number(roundsArg);
const here = path.dirname(fileURLToPath(import.meta.url));
const LONG_TASK_MS = 50;
const DEADLINE = { timeout: 60000 };

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-runs-bench-'));
let server;
let browser;
let status = 0;
try {
  await buildTestPage(path.join(here, 'runs-harness'), dist, { alias: { '@engine-wasm': wasmDir } });
  server = await serveStatic(dist, RELEASE_POLICY);
  browser = await launchChromium();
  const page = await browser.newPage();
  await installFakeHostInto(page);
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.goto(`http://127.0.0.1:${server.address().port}/?units=${units}`);
  await page.waitForSelector('[data-testid="planner"][data-state="ready"]', DEADLINE);
  // The automatic first calculation takes the small first project; then the measured one is shown.
  await page.waitForFunction(() => window.__planner?.getState().workspace.plans.first !== undefined, undefined, DEADLINE);
  await writeWorkspace(page, (workspace) => ({ ...workspace, activeId: 'runs' }));
  await page.waitForFunction(() => document.querySelector('[data-testid="project-name"]')?.textContent === 'Runs project', undefined, DEADLINE);

  const times = [];
  const longest = [];
  let over = 0;
  for (let round = 0; round < rounds; round++) {
    await page.waitForSelector('[data-testid="calculate"][data-state="idle"]:not([disabled])', DEADLINE);
    // Armed in the page: the click's time, the plan's arrival and the long tasks in between.
    await page.evaluate(() => {
      const store = window.__planner;
      const before = store.getState().workspace.plans.runs;
      const tasks = [];
      const observer = new PerformanceObserver((list) => tasks.push(...list.getEntries().map((entry) => entry.duration)));
      observer.observe({ type: 'longtask' });
      window.__measure = new Promise((resolve) => {
        let clicked = 0;
        document.querySelector('[data-testid="calculate"]').addEventListener('click', () => (clicked = performance.now()), { capture: true, once: true });
        const stop = store.subscribe((state) => {
          if (state.workspace.plans.runs === before) return;
          const stored = performance.now();
          stop();
          // Long tasks are reported after they end: one more frame lets the last one in.
          requestAnimationFrame(() =>
            setTimeout(() => {
              observer.disconnect();
              resolve({ ms: stored - clicked, tasks });
            }, 0),
          );
        });
      });
    });
    await page.getByTestId('calculate').click();
    const { ms, tasks } = await page.evaluate(() => window.__measure);
    const verified = await page.evaluate(() => window.__verify('runs'));
    if (!verified) throw new Error('the stored plan does not verify');
    times.push(ms);
    longest.push(tasks.length ? Math.max(...tasks) : 0);
    over += tasks.filter((duration) => duration > LONG_TASK_MS).length;
  }
  console.log(`planner calculation of ${units} units, click to stored plan (Chromium, ${rounds} rounds)`);
  console.log(`  median ${median(times).toFixed(1)} ms, min ${Math.min(...times).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms`);
  console.log(`  longest task on the interface thread: median ${median(longest).toFixed(0)} ms, max ${Math.max(...longest).toFixed(0)} ms`);
  console.log(`  tasks above ${LONG_TASK_MS} ms: ${over} (goal: none); per round, longest: ${longest.map((ms) => ms.toFixed(0)).join(' ')} ms`);
} catch (error) {
  console.log(`runs benchmark failed: ${error.message}`);
  status = 1;
} finally {
  await browser?.close();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
process.exit(status);
