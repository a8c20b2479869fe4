// Launch to an interactive planner: the built interface, served from the
// host's embedded asset table under its policy, starts in a fresh Chromium
// page against the scripted host (handshake, host ports, engine, first
// workspace), and a first click is answered. The goal is at most 1 s.
// Run after `make build`: npx vitest bench --run e2e/launch.bench.mjs
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, bench, describe } from 'vitest';
import { startAssetServer } from './harness/asset-server.mjs';
import { launchChromium } from './harness/browser.mjs';
import { installFakeHostInto } from './harness/fake-host.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const serverBinary = process.env.QB_ASSET_SERVER ?? path.resolve(here, '../../build/native/native/asset_server');

const server = await startAssetServer(serverBinary);
const browser = await launchChromium();
afterAll(async () => {
  await browser.close();
  server.stop();
});

async function launchOnce() {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await installFakeHostInto(page);
    await page.goto(`${server.origin}/`);
    await page.waitForSelector('[data-testid="planner"][data-state="ready"]', { timeout: 20000 });
    // The first click answered: the transport tab is selected.
    await page.click('#planner-tab-equipment');
    await page.waitForSelector('#planner-tab-equipment[aria-selected="true"]', { timeout: 5000 });
  } finally {
    await context.close();
  }
}

describe('planner start', () => {
  bench('launch to planner interactive (first-start workspace)', launchOnce, { iterations: 10, warmupIterations: 1, time: 0 });
});
