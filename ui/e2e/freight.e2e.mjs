// The freight page in Debian's Chromium, on the planner's test page
// (planner-harness/) against the scripted host: the "#linkport" address, the
// help page's ways in, the sign-in card and its event, and no cloud request
// from the page. Clicks are real input.
// Usage: node freight.e2e.mjs <wasm dir> <output dir>
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage, serveStatic } from './harness/test-page.mjs';
import { BrowserChecks, launchChromium } from './harness/browser.mjs';
import { hostCalls, installFakeHostInto } from './harness/fake-host.mjs';
import { PLANNER_PAGE_POLICY as POLICY } from './harness/policy.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const here = path.dirname(fileURLToPath(import.meta.url));

const expectEqual = (actual, expected, what) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};
const withHost = (page) => installFakeHostInto(page);

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-freight-harness-'));
let server;
let browser;
let checks;
try {
  await buildTestPage(path.join(here, 'planner-harness'), dist, { alias: { '@engine-wasm': wasmDir } });
  server = await serveStatic(dist, POLICY);
  const address = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchChromium();
  checks = new BrowserChecks('freight page', browser);

  const open = async (page, url) => {
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(url);
    await page.waitForSelector('[data-testid="planner"][data-state="ready"], .fatal', { state: 'attached', timeout: 30000 });
    if ((await page.$('.fatal')) !== null) throw new Error('the failure screen is shown');
  };
  const cloudRequests = async (page) => (await hostCalls(page)).filter((call) => call.command === 'cloud_request').length;

  await checks.check('"#linkport" at start opens the freight page; its sign-in card raises the cloud event aimed at it', withHost, async (page) => {
    await open(page, `${address}?probe=1#linkport`);
    await page.waitForSelector('[data-testid="linkport-signed-out"]', { timeout: 20000 });
    expectEqual(await page.isHidden('[data-testid="planner-page"]'), true, 'planner page hidden');
    await page.evaluate(() => {
      window.__opened = [];
      window.addEventListener('quillabrandt-open-cloud', (event) => window.__opened.push(event.detail));
    });
    // The page itself asks nothing of the host; the cloud panel the card opens does.
    expectEqual(await cloudRequests(page), 0, 'cloud requests');
    await page.click('[data-testid="linkport-signed-out"] button');
    expectEqual(await page.evaluate(() => window.__opened), ['linkport'], 'event details');
    await page.screenshot({ path: path.join(outDir, 'freight-signed-out.png'), fullPage: true });
  });

  await checks.check('leaving the freight page clears the hash in place; Help reaches it again', withHost, async (page) => {
    await open(page, `${address}?probe=1#linkport`);
    await page.waitForSelector('[data-testid="linkport-page"]', { timeout: 20000 });
    const before = await page.evaluate(() => history.length);
    await page.click('.planner-sidebar button.planner-nav__item:has-text("How to work")');
    await page.waitForSelector('[data-testid="help"]');
    expectEqual(await page.evaluate(() => [location.hash, location.search, history.length]), ['', '?probe=1', before], 'address after leaving');
    await page.click('[data-testid="other-tools"] summary');
    await page.click('[data-testid="other-tools"] button:has-text("Linkport · freight")');
    await page.waitForSelector('[data-testid="linkport-page"]');
    expectEqual(await page.evaluate(() => [location.hash, history.length]), ['#linkport', before], 'address on the page');
    await page.click('.planner-sidebar button.planner-nav__item:has-text("How to work")');
    await page.click('[data-testid="other-tools"] summary');
    await page.click('[data-testid="other-tools"] button:has-text("Request transport")');
    await page.waitForSelector('[data-testid="linkport-signed-out"]');
    expectEqual(await page.evaluate(() => window.__planner.getState().freightCompose), 1, 'compose signal');
    expectEqual(await cloudRequests(page), 0, 'cloud requests');
  });
} catch (error) {
  if (checks) checks.fail('freight harness', error);
  else console.log(`not ok - freight harness: ${error.message}`);
} finally {
  await browser?.close();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
process.exit(checks?.finish() ? 0 : 1);
