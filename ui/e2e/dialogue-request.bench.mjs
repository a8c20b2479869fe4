// Benchmark: the dialogue request the personal AI composer builds for its
// live estimate on every change of the text, for a plan of 2,500 units, in
// Debian's Chromium on its test page (dialogue-bench-harness/). The goal is
// a median under 20 ms, so the estimate can follow every keystroke undebounced.
// Usage: node dialogue-request.bench.mjs <wasm dir> [rounds]
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage, serveStatic } from './harness/test-page.mjs';
import { launchChromium } from './harness/browser.mjs';
import { RELEASE_POLICY } from './cargo-files-fixtures.mjs';

const [wasmArg, roundsArg = '60'] = process.argv.slice(2);
const wasmDir = path.resolve(wasmArg);
const rounds = Number(roundsArg);
const here = path.dirname(fileURLToPath(import.meta.url));
const GOAL_MS = 20;

const sorted = (values) => [...values].sort((a, b) => a - b);
const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-dialogue-bench-'));
let server;
let browser;
let status = 0;
try {
  await buildTestPage(path.join(here, 'dialogue-bench-harness'), dist, { alias: { '@engine-wasm': wasmDir } });
  server = await serveStatic(dist, RELEASE_POLICY);
  browser = await launchChromium();
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => typeof window.__measure === 'function', undefined, { timeout: 60000 });
  const placements = await page.evaluate(() => window.__placements);
  if (placements !== 2500) throw new Error(`the plan has ${placements} placements, expected 2,500`);
  // A few builds to warm the page up, then the measured ones.
  await page.evaluate(() => window.__measure(5));
  const times = sorted(await page.evaluate((n) => window.__measure(n), rounds));
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(`buildDialogueRequest, 2,500 placements, ${rounds} builds: median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, max ${times.at(-1).toFixed(1)} ms (goal: median under ${GOAL_MS} ms)`);
  if (at(0.5) >= GOAL_MS) status = 1;
} catch (error) {
  console.error(`dialogue request bench: ${error.message}`);
  status = 1;
} finally {
  await browser?.close();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
process.exit(status);
