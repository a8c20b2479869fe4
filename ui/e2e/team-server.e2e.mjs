// The team server page in Chromium against a scripted host, the built
// interface served as the host serves it: the host holds no team server, so
// the session check gets the index page and the page ends on its card.
// Usage: node team-server.e2e.mjs <asset_server binary> <output dir>
import path from 'node:path';
import { startAssetServer } from './harness/asset-server.mjs';
import { BrowserChecks, launchChromium } from './harness/browser.mjs';
import { hostCalls, installFakeHostInto, plainWorkspaceFile } from './harness/fake-host.mjs';

const [serverBinary, outDir] = process.argv.slice(2);
const UNAVAILABLE = 'The server is temporarily unavailable. Please try again later.';
const descriptor = {
  ref: '0123456789abcdef0123456789abcdef',
  displayName: 'Depot.quillabrandt',
  size: 47,
  digest: null,
  modifiedAt: '2026-01-31T08:15:00Z',
  kind: 'quillabrandt',
};

// Every request the page makes to the team server path, with its headers.
function recordApiRequests(page, origin) {
  const seen = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.origin === origin && url.pathname.startsWith('/api')) {
      seen.push({ method: request.method(), path: url.pathname + url.search, headers: request.headers() });
    }
  });
  return seen;
}

// A gate that holds matching requests until opened, so passing states can be seen.
async function holdRequests(page, pattern) {
  let open;
  const opened = new Promise((resolve) => (open = resolve));
  // The route stays in place: once open, later requests pass straight on.
  await page.route(pattern, async (route) => {
    await opened;
    await route.continue();
  });
  return () => open();
}

const cardText = (page) =>
  page.waitForSelector('[data-testid="team-unavailable"]').then((card) => card.innerText());

async function expectCard(page) {
  const text = await cardText(page);
  for (const part of ['General server currently unavailable', UNAVAILABLE, 'Retry connection', 'Local Planner']) {
    if (!text.includes(part)) throw new Error(`card lacks ${JSON.stringify(part)}: ${JSON.stringify(text)}`);
  }
}

function expectOneSessionCheck(seen, count = 1) {
  if (seen.length !== count) throw new Error(`expected ${count} request(s) under /api: ${JSON.stringify(seen)}`);
  for (const request of seen) {
    if (request.method !== 'GET' || request.path !== '/api/auth/session') throw new Error(JSON.stringify(request));
    if ('x-csrf-token' in request.headers) throw new Error('a CSRF header was sent');
    if ('content-type' in request.headers) throw new Error('a content type was sent');
  }
}

const workspaceOf = (page) =>
  page.evaluate(() => ({
    storage: Object.fromEntries(Object.keys(localStorage).sort().map((key) => [key, localStorage.getItem(key)])),
    project: document.querySelector('[data-testid="project-name"]')?.textContent,
    planner: document.querySelector('[data-testid="planner"]')?.getAttribute('data-state'),
    location: location.href,
  }));

// Attached, not visible: a start on "#linkport" shows the freight page over the planner.
const readyPlanner = (page) =>
  page.waitForSelector('[data-testid="planner"][data-state="ready"]', { state: 'attached' });

const server = await startAssetServer(serverBinary);
const browser = await launchChromium();
const checks = new BrowserChecks('team server e2e', browser);
const withHost = (page) =>
  installFakeHostInto(page, {
    during: { platform_capabilities: [['desktop:file-opened', { descriptor, source: 'association' }]] },
    files: { [descriptor.ref]: { name: descriptor.displayName, text: plainWorkspaceFile('Depot project') } },
    storage: { 'tessmorvelle.language.v1': 'en' },
  });
try {
  await checks.check(
    'entering sends exactly one session GET without a CSRF header, then shows the card; leaving keeps the workspace',
    withHost,
    async (page) => {
      await page.goto(`${server.origin}/`);
      await readyPlanner(page);
      // The handed-over file is open before the team page is entered.
      await page.waitForFunction(() => document.querySelector('[data-testid="project-name"]')?.textContent === 'Depot project');
      // ... and its recovery copy written, so the session calls the host no more.
      await page.waitForSelector('[data-testid="save-state"][data-state="device"]');
      const before = await workspaceOf(page);
      const commandsBefore = (await hostCalls(page)).length;
      const seen = recordApiRequests(page, server.origin);

      // The page's code is held back first, then its session check.
      const releaseCode = await holdRequests(page, '**/assets/*.js');
      const releaseApi = await holdRequests(page, '**/api/**');
      const entry = await page.waitForSelector('[data-testid="team-entry"]');
      if ((await entry.getAttribute('title')) !== 'Separate sign-in on your own server') throw new Error('tooltip');
      await entry.click();
      const placeholder = await page.waitForSelector('.team-loading');
      if ((await placeholder.innerText()) !== 'Opening workspace…') throw new Error(await placeholder.innerText());
      await releaseCode();
      await page.waitForSelector('[data-testid="team-checking"]');
      const checking = await page.innerText('[data-testid="team-checking"]');
      if (!checking.includes('Connecting workspace…')) throw new Error(checking);
      if (!(await page.isHidden('[data-testid="planner-page"]'))) throw new Error('the planner page is still shown');
      await releaseApi();
      await expectCard(page);
      expectOneSessionCheck(seen);
      await page.screenshot({ path: path.join(outDir, 'team-unavailable.png') });

      await page.click('button.btn.text');
      await page.waitForSelector('[data-testid="planner-page"]', { state: 'visible' });
      if ((await page.$('[data-testid="team-unavailable"]')) !== null) throw new Error('the card stayed');
      const after = await workspaceOf(page);
      if (JSON.stringify(after) !== JSON.stringify(before)) {
        throw new Error(`workspace changed: ${JSON.stringify(before)} → ${JSON.stringify(after)}`);
      }
      // The top bar reads the key store's state when it shows again; that is not the team page's doing.
      const later = (await hostCalls(page)).slice(commandsBefore).map((call) => call.command).filter((command) => command !== 'vault_status');
      if (later.length !== 0) throw new Error(`the team page called the host: ${later.join(', ')}`);
      expectOneSessionCheck(seen);

      // A second visit mounts the page afresh and checks again.
      await page.click('[data-testid="team-entry"]');
      await expectCard(page);
      expectOneSessionCheck(seen, 2);
    },
  );

  for (const start of ['/#invite=abc', '/#setup=1', '/?load=42']) {
    // No file handed over: opening one would show its own page.
    const withPlainHost = (page) => installFakeHostInto(page, { storage: { 'tessmorvelle.language.v1': 'en' } });
    await checks.check(`the start location ${start} opens the team page, which checks once`, withPlainHost, async (page) => {
      const seen = recordApiRequests(page, server.origin);
      await page.goto(`${server.origin}${start}`);
      await expectCard(page);
      expectOneSessionCheck(seen);
    });
  }

  await checks.check('"Retry connection" reloads the interface, which comes back on the planner page', withHost, async (page) => {
    await page.goto(`${server.origin}/#linkport`);
    await readyPlanner(page);
    // The handed-over file is open first: its workspace, put in place after
    // the team page was entered, would show its own page instead.
    await page.waitForFunction(() => document.querySelector('[data-testid="project-name"]')?.textContent === 'Depot project');
    const seen = recordApiRequests(page, server.origin);
    await page.click('[data-testid="team-entry"]');
    await expectCard(page);
    if (new URL(page.url()).hash !== '') throw new Error(`fragment kept: ${page.url()}`);
    // The card's own button: another page's primary button may still stand
    // earlier in the document while the team page replaces it.
    await Promise.all([page.waitForEvent('load'), page.click('[data-testid="team-unavailable"] button.btn.primary')]);
    await readyPlanner(page);
    if ((await page.$('[data-testid="team-unavailable"], [data-testid="team-checking"]')) !== null) {
      throw new Error('the reload reopened the team page');
    }
    expectOneSessionCheck(seen);
  });
} catch (error) {
  checks.fail('team server e2e', error);
} finally {
  await browser.close();
  server.stop();
}
process.exit(checks.finish() ? 0 : 1);
