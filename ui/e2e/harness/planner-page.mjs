// The planner's test page (planner-harness/) for a Chromium suite: built
// against the given engine into a temporary folder, served from it under the
// release policy, opened until the planner is ready.
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { BrowserChecks, launchChromium } from './browser.mjs';
import { PLANNER_PAGE_POLICY } from './policy.mjs';
import { buildTestPage, PAGES_ROOT, serveStatic } from './test-page.mjs';
import { DEADLINE_MS } from './wait.mjs';

/**
 * Builds and serves the planner's page; `addFiles(dist)` puts what the page
 * fetches beside it (fonts, manuals) before it is served. `close()` stops
 * the server and removes the folder.
 */
export async function servePlannerPage(wasmDir, { addFiles } = {}) {
  const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-planner-page-'));
  let server;
  try {
    await buildTestPage(path.join(PAGES_ROOT, 'planner-harness'), dist, { alias: { '@engine-wasm': wasmDir } });
    await addFiles?.(dist);
    server = await serveStatic(dist, PLANNER_PAGE_POLICY);
  } catch (error) {
    rmSync(dist, { recursive: true, force: true });
    throw error;
  }
  return {
    address: `http://127.0.0.1:${server.address().port}/`,
    close() {
      server.close();
      rmSync(dist, { recursive: true, force: true });
    },
  };
}

/** Loads `url` and waits for the ready planner; the failure screen fails at once. */
export async function openPlanner(page, url, { width = 1400, height = 900 } = {}) {
  await page.setViewportSize({ width, height });
  await page.goto(url);
  await page.waitForSelector('[data-testid="planner"][data-state="ready"], .fatal', { state: 'attached', timeout: DEADLINE_MS });
  if ((await page.$('.fatal')) !== null) throw new Error('the failure screen is shown');
}

/**
 * A whole suite on the served page in one Chromium: `body({ checks, address,
 * open })` runs the checks, `open(page, suffix)` loads the page's address
 * with `suffix` (a query or hash). Exits the process with the result.
 */
export async function runPlannerSuite(suite, wasmDir, body, options = {}) {
  let served;
  let browser;
  let checks;
  try {
    served = await servePlannerPage(wasmDir, options);
    browser = await launchChromium();
    checks = new BrowserChecks(suite, browser);
    const { address } = served;
    await body({ checks, address, open: (page, suffix = '') => openPlanner(page, address + suffix) });
  } catch (error) {
    if (checks) checks.fail(`${suite}: harness`, error);
    else console.log(`not ok - ${suite}: ${error.message}`);
  } finally {
    await browser?.close();
    served?.close();
  }
  process.exit(checks?.finish() ? 0 : 1);
}
