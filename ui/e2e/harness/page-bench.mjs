// A benchmark on a test page in Debian's Chromium under the release policy:
// the page offers `window.__measure(rounds)`, answering each round's time in
// ms (or a promise of them). A few rounds warm the page up, then the measured
// rounds are reported as median, p90 and max against the goal for the median.
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { buildTestPage, serveStatic } from './test-page.mjs';
import { launchChromium } from './browser.mjs';
import { RELEASE_POLICY } from '../cargo-files-fixtures.mjs';

/** Runs the bench and exits the process: 1 when it could not measure. A
 * missed goal is reported, not a failure, so `make bench` goes on to print
 * the benches after it. */
export async function runPageBench({ harness, wasmDir, rounds, warmUp, goalMs, what, check }) {
  const sorted = (values) => [...values].sort((a, b) => a - b);
  const dist = mkdtempSync(path.join(os.tmpdir(), `qb-${path.basename(harness)}-`));
  let server;
  let browser;
  let status = 0;
  try {
    await buildTestPage(harness, dist, { alias: { '@engine-wasm': path.resolve(wasmDir) } });
    server = await serveStatic(dist, RELEASE_POLICY);
    browser = await launchChromium();
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => typeof window.__measure === 'function', undefined, { timeout: 120000 });
    await check?.(page);
    await page.evaluate((n) => window.__measure(n), warmUp);
    const times = sorted(await page.evaluate((n) => window.__measure(n), rounds));
    const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
    const met = at(0.5) < goalMs ? '' : '; not met in this run';
    console.log(`${what}, ${rounds} rounds: median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, max ${times.at(-1).toFixed(1)} ms (goal: median under ${goalMs} ms${met})`);
  } catch (error) {
    console.error(`${what}: ${error.message}`);
    status = 1;
  } finally {
    await browser?.close();
    server?.close();
    rmSync(dist, { recursive: true, force: true });
  }
  process.exit(status);
}
