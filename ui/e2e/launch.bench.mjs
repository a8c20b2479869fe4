// Launch to an interactive planner: the built interface (ui/dist), served
// locally under the interface's policy, starts in a fresh Chromium page
// against the scripted host (handshake, host ports, engine, first
// workspace) on its start screen, and a first click is answered: the full
// page is laid out. The goal is at most 1 s.
// Run after `make build`: npx vitest bench --run e2e/launch.bench.mjs
//
// The files come from a plain concurrent server: the test asset server
// answers one connection at a time, which would time the browser's
// connection queue rather than the interface.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, bench, describe } from 'vitest';
import { launchChromium } from './harness/browser.mjs';
import { installFakeHostInto } from './harness/fake-host.mjs';
import { serveStatic } from './harness/test-page.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const POLICY =
  "default-src 'self'; base-uri 'none'; object-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; worker-src 'self' blob:";

const server = await serveStatic(path.resolve(here, '../dist'), POLICY);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await launchChromium();
afterAll(async () => {
  await browser.close();
  server.close();
});

async function launchOnce() {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await installFakeHostInto(page);
    await page.goto(`${origin}/`);
    await page.waitForSelector('[data-testid="planner"][data-state="ready"]', { timeout: 20000 });
    // A first start shows the start screen; the first click answered: "Full mode" lays out the whole page.
    await page.click('[data-testid="experience-switch"] button:nth-child(2)');
    await page.waitForSelector('[data-testid="planner"][data-experience="full"] #planner-tab-equipment', { timeout: 5000 });
  } finally {
    await context.close();
  }
}

describe('planner start', () => {
  bench('launch to planner interactive (first-start workspace)', launchOnce, { iterations: 10, warmupIterations: 1, time: 0 });
});
