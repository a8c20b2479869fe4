// Benchmark: typing in the cargo form's name and length fields over a
// 200-row project, in Debian's Chromium on the planner test page. Each
// keystroke is timed from its keydown to the next frame after it was handled;
// Event Timing entries (reported from 16 ms on) count the keystrokes that
// reached the goal's bound. Goal: every keystroke under 16 ms.
// Usage: node cargo-form.bench.mjs <wasm dir> [rows]
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage, serveStatic } from './harness/test-page.mjs';
import { launchChromium } from './harness/browser.mjs';
import { installFakeHostInto } from './harness/fake-host.mjs';
import { writeWorkspace } from './harness/planner-store.mjs';
import { RELEASE_POLICY } from './cargo-files-fixtures.mjs';

const [wasmArg, rowsArg = '200'] = process.argv.slice(2);
const wasmDir = path.resolve(wasmArg);
const rows = Number(rowsArg);
const here = path.dirname(fileURLToPath(import.meta.url));
const GOAL_MS = 16;
const DEADLINE = { timeout: 60000 };
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-cargo-bench-'));
let server;
let browser;
let status = 0;
try {
  await buildTestPage(path.join(here, 'planner-harness'), dist, { alias: { '@engine-wasm': wasmDir } });
  server = await serveStatic(dist, RELEASE_POLICY);
  browser = await launchChromium();
  const page = await browser.newPage();
  await installFakeHostInto(page);
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForSelector('[data-testid="planner"][data-state="ready"]', DEADLINE);
  // The first calculation's commit may still run: the write waits for the edit gate.
  await writeWorkspace(page, (workspace, count) => {
    const cargo = Array.from({ length: count }, (_, i) => ({
      id: `row-${i}`,
      name: `Row ${i}`,
      length: 40 + (i % 50),
      width: 30 + (i % 20),
      height: 20 + (i % 30),
      quantity: 1 + (i % 5),
      weight: i % 3 === 0 ? null : 5 + i,
      shape: i % 7 === 0 ? 'cylinder' : 'box',
      color: '#79aaa3',
      upright: true,
      stackable: true,
      floorOnly: false,
      note: '',
    })).map((row) => (row.shape === 'cylinder' ? { ...row, width: row.length, cylinderKind: 'bucket' } : row));
    return { ...workspace, projects: workspace.projects.map((project) => (project.id === workspace.activeId ? { ...project, cargo } : project)) };
  }, rows);
  // A long list renders in steps as it is scrolled: scrolled to its end until every row is there.
  await page.waitForFunction(
    (count) => {
      document.querySelector('.cargo-list__more')?.scrollIntoView({ block: 'end' });
      return document.querySelectorAll('[data-testid="cargo-row"]').length === count;
    },
    rows,
    { ...DEADLINE, polling: 100 },
  );
  await page.locator('[data-testid="cargo-row"]').nth(rows - 1).locator('strong').dblclick();
  await page.waitForSelector('[data-testid="cargo-form"]', DEADLINE);

  // Armed in the page: each keydown's time to the frame after it, and the Event Timing entries of key input.
  await page.evaluate(() => {
    window.__keys = [];
    window.__slow = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) if (entry.name.startsWith('key') || entry.name === 'input' || entry.name === 'beforeinput') window.__slow.push([entry.duration, entry.processingEnd - entry.processingStart]);
    }).observe({ type: 'event', durationThreshold: 16, buffered: false });
    document.addEventListener(
      'keydown',
      (event) => {
        const start = event.timeStamp;
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => window.__keys.push(performance.now() - start);
          channel.port2.postMessage(null);
        });
      },
      { capture: true },
    );
  });
  const name = page.locator('[data-testid="cargo-form"] input[name="name"]');
  await name.click();
  await page.keyboard.press('End');
  await page.keyboard.type(' with a longer name typed key by key', { delay: 30 });
  const length = page.locator('[data-testid="cargo-form"] input[name="length"]');
  await length.click();
  await page.keyboard.press('Control+a');
  await page.keyboard.type('123.45', { delay: 30 });
  for (let i = 0; i < 10; i++) await page.keyboard.press('Backspace', { delay: 30 });
  await page.keyboard.type('98.7', { delay: 30 });
  const expected = ' with a longer name typed key by key'.length + 1 + 6 + 10 + 4;
  await page.waitForFunction((n) => window.__keys.length >= n, expected, DEADLINE);
  const { keys, slow } = await page.evaluate(() => ({ keys: window.__keys, slow: window.__slow }));
  const over = keys.filter((ms) => ms >= GOAL_MS).length;
  console.log(`cargo form typing over ${rows} rows (Chromium, ${keys.length} keystrokes in the name and length fields)`);
  console.log(`  keydown to the next frame: median ${median(keys).toFixed(1)} ms, max ${Math.max(...keys).toFixed(1)} ms; at or above ${GOAL_MS} ms: ${over} (goal: none)`);
  const handling = slow.map(([, ms]) => ms);
  console.log(
    `  Event Timing entries of key input at or above ${GOAL_MS} ms: ${slow.length}${slow.length ? `, longest ${Math.max(...slow.map(([ms]) => ms))} ms, their handlers' longest ${Math.max(...handling).toFixed(1)} ms` : ''} (goal: none)`,
  );
} catch (error) {
  console.log(`cargo form benchmark failed: ${error.message}`);
  status = 1;
} finally {
  await browser?.close();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
process.exit(status);
