// The freight page in Debian's Chromium, on the planner's test page
// (planner-harness/) against the scripted host: the "#linkport" address, the
// help page's ways in, the sign-in card and its event, and no cloud request
// from the page. Clicks are real input.
// Usage: node freight.e2e.mjs <wasm dir> <output dir>
import path from 'node:path';
import { hostCalls, installFakeHostInto } from './harness/fake-host.mjs';
import { runPlannerSuite } from './harness/planner-page.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));

const expectEqual = (actual, expected, what) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};
const withHost = (page) => installFakeHostInto(page);

await runPlannerSuite('freight page', wasmDir, async ({ checks, open }) => {
  const cloudRequests = async (page) => (await hostCalls(page)).filter((call) => call.command === 'cloud_request').length;

  await checks.check('"#linkport" at start opens the freight page; its sign-in card raises the cloud event aimed at it', withHost, async (page) => {
    await open(page, '?probe=1#linkport');
    await page.waitForSelector('[data-testid="linkport-signed-out"]');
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
    await open(page, '?probe=1#linkport');
    await page.waitForSelector('[data-testid="linkport-page"]');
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
});
