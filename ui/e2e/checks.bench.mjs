// Benchmark: opening the "Verification" tab of a 500-unit plan with an axle
// model, a balance profile and 50 securing cases, in Debian's Chromium on the
// checks test page (release policy). The page records long tasks of the
// interface thread from the click until every case shows its evaluation;
// the goal is none above 50 ms. The runs' own benchmark is runs.bench.mjs.
// Usage: node checks.bench.mjs <wasm dir> [units] [cases] [rounds]
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage, serveStatic } from './harness/test-page.mjs';
import { launchChromium } from './harness/browser.mjs';
import { installFakeHostInto } from './harness/fake-host.mjs';
import { RELEASE_POLICY } from './cargo-files-fixtures.mjs';

const [wasmArg, unitsArg = '500', casesArg = '50', roundsArg = '7'] = process.argv.slice(2);
const wasmDir = path.resolve(wasmArg);
const units = Number(unitsArg);
const cases = Number(casesArg);
const rounds = Number(roundsArg);
const here = path.dirname(fileURLToPath(import.meta.url));
const LONG_TASK_MS = 50;
const DEADLINE = { timeout: 120000 };

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-checks-bench-'));
let server;
let browser;
let status = 0;
try {
  await buildTestPage(path.join(here, 'checks-harness'), dist, { alias: { '@engine-wasm': wasmDir } });
  server = await serveStatic(dist, RELEASE_POLICY);
  browser = await launchChromium();
  const times = [];
  const longest = [];
  let over = 0;
  for (let round = 0; round < rounds; round++) {
    // A fresh page each round: the engine's caches start empty, as on a first opening.
    const page = await browser.newPage();
    await installFakeHostInto(page);
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(`http://127.0.0.1:${server.address().port}/?units=${units}&cases=${cases}`);
    await page.waitForSelector('[data-testid="planner"][data-state="ready"]', DEADLINE);
    await page.waitForSelector('[data-testid="calculate"]:not([disabled])', DEADLINE);
    // The start-up settles first (the first autosave, the scene): a second without a long task.
    await page.evaluate(
      () =>
        new Promise((resolve) => {
          let timer = setTimeout(done, 1000);
          const observer = new PerformanceObserver(() => {
            clearTimeout(timer);
            timer = setTimeout(done, 1000);
          });
          function done() {
            observer.disconnect();
            resolve();
          }
          observer.observe({ type: 'longtask' });
        }),
    );
    await page.evaluate((expected) => {
      const entries = [];
      const observer = new PerformanceObserver((list) => entries.push(...list.getEntries()));
      observer.observe({ type: 'longtask' });
      window.__measure = new Promise((resolve) => {
        let clicked = 0;
        document.querySelector('#planner-tab-checks').addEventListener('click', () => (clicked = performance.now()), { capture: true, once: true });
        const settled = () => document.querySelectorAll('[data-testid="securing-case"]:not([data-status="pending"])').length === expected;
        const watch = () => {
          if (clicked === 0 || !settled()) return void requestAnimationFrame(watch);
          const shown = performance.now();
          // Long tasks are reported after they end: one more frame lets the last one in.
          requestAnimationFrame(() =>
            setTimeout(() => {
              observer.disconnect();
              // Only what the opening caused: tasks of the start-up still running before the click are not its.
              resolve({ ms: shown - clicked, tasks: entries.filter((entry) => entry.startTime + entry.duration > clicked).map((entry) => entry.duration) });
            }, 0),
          );
        };
        requestAnimationFrame(watch);
      });
    }, cases);
    await page.click('#planner-tab-checks');
    const { ms, tasks } = await page.evaluate(() => window.__measure);
    times.push(ms);
    longest.push(tasks.length ? Math.max(...tasks) : 0);
    over += tasks.filter((duration) => duration > LONG_TASK_MS).length;
    await page.close();
  }
  console.log(`opening "Verification" on ${units} units with ${cases} securing cases, click to every case evaluated (Chromium, ${rounds} rounds)`);
  console.log(`  median ${median(times).toFixed(1)} ms, min ${Math.min(...times).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms`);
  console.log(`  longest task on the interface thread: median ${median(longest).toFixed(0)} ms, max ${Math.max(...longest).toFixed(0)} ms`);
  console.log(`  tasks above ${LONG_TASK_MS} ms: ${over} (goal: none); per round, longest: ${longest.map((value) => value.toFixed(0)).join(' ')} ms`);
} catch (error) {
  console.log(`checks benchmark failed: ${error.message}`);
  status = 1;
} finally {
  await browser?.close();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
process.exit(status);
