// The cloud panel in the real program under Xvfb: the end-to-end build
// against the stateful fake cloud with a private, unlocked keyring (sign in
// with remember, a restart that is still connected, a server sign-out), and
// the release build with no service to reach, whose panel says the service
// is unavailable while the local planner keeps working. tools/test.sh runs
// this inside a private session bus and hands its address in QB_TEST_SESSION_BUS.
// Usage: node cloud-panel-host.e2e.mjs <quillabrandt-e2e> <quillabrandt> <fake_services> <output dir>
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { CheckList, endProgram, withHostSession } from './host-session.mjs';
import { waitUntil } from './host-window.mjs';
import { DEADLINE_MS } from './harness/wait.mjs';

const [e2eBinary, releaseBinary, fakeServices, outDir] = process.argv.slice(2);
const checks = new CheckList('cloud panel host e2e');

async function click(session, selector) {
  await session.waitForElement(selector);
  const found = await session.call('POST', '/element', { using: 'css selector', value: selector });
  await session.call('POST', `/element/${Object.values(found)[0]}/click`, {});
}

async function type(session, selector, text) {
  const found = await session.call('POST', '/element', { using: 'css selector', value: selector });
  await session.call('POST', `/element/${Object.values(found)[0]}/value`, { text });
}

const cardIs = (session, state, limit = DEADLINE_MS) =>
  session.waitFor(`the cloud card ${state}`, `return document.querySelector('[data-testid="desktop-cloud"]')?.dataset.state === ${JSON.stringify(state)}`, limit);

async function openPanel(session) {
  await session.waitForElement('[data-testid="planner"][data-state="ready"]');
  await click(session, '[data-testid="cloud-button"]:not([disabled])');
  await session.waitForElement('[data-testid="desktop-cloud"]');
}

const shot = async (session, name) => writeFileSync(path.join(outDir, name), await session.screenshot());

if (!process.env.QB_TEST_SESSION_BUS) {
  checks.fail('a private session bus', new Error('QB_TEST_SESSION_BUS is not set: run this through tools/test.sh'));
  checks.finish();
}

const work = mkdtempSync(path.join(os.tmpdir(), 'qb-cloud-panel-e2e-'));
const servicesFile = path.join(work, 'services.json');
const fakes = spawn(fakeServices, [servicesFile], { stdio: ['pipe', 'inherit', 'inherit'] });
try {
  await waitUntil('the fake services to start', () => existsSync(servicesFile));
  const args = [`--test-services=${servicesFile}`];
  let home;

  await withHostSession(e2eBinary, checks, async (session, context) => {
    home = context.home;
    await checks.check('signing in with remember shows "Cloud is connected" with the e-mail', async () => {
      await openPanel(session);
      await cardIs(session, 'guest');
      await type(session, '[data-testid="cloud-sign-in"] input[type="email"]', 'ada@example.test');
      await type(session, '[data-testid="cloud-sign-in"] input[autocomplete="current-password"]', 'correct horse');
      // The keyring is unlocked: the remember box is offered.
      await session.waitFor('the remember box', `return document.querySelector('.cloud-check input')?.disabled === false`);
      await click(session, '.cloud-check input');
      await click(session, '[data-testid="cloud-submit"]');
      await cardIs(session, 'active');
      const text = await session.execute(`return [document.querySelector('[data-testid="desktop-cloud"] h3').textContent,
        document.querySelector('[data-testid="cloud-email"]').textContent,
        document.querySelector('[data-testid="cloud-sign-in"] input[autocomplete="current-password"]')?.value ?? '']`);
      if (text[0] !== 'Cloud is connected' || text[1] !== 'ada@example.test') throw new Error(JSON.stringify(text));
      await shot(session, 'cloud-host-connected.png');
    });
  }, args);

  // A first program still running holds the recovery store, and the restart would open it locked.
  await endProgram(home);
  await withHostSession(e2eBinary, checks, async (session) => {
    await checks.check('after a restart the panel is still connected', async () => {
      await openPanel(session);
      await cardIs(session, 'active');
    });
    await checks.check('signing out on the server shows "Cloud is not connected"', async () => {
      await click(session, '[data-testid="desktop-cloud"] [data-action="signOut"]');
      await click(session, '[data-choice="server"]');
      await session.waitFor('the dialog to close', `return document.querySelector('[data-testid="cloud-sign-out"]') === null`);
      await cardIs(session, 'guest');
      const title = await session.execute(`return document.querySelector('[data-testid="desktop-cloud"] h3').textContent`);
      if (title !== 'Cloud is not connected') throw new Error(title);
      await shot(session, 'cloud-host-signed-out.png');
    });
  }, args, { home, runtime: 'run2' });
} finally {
  fakes.stdin.end();
  fakes.kill();
}

// The release program knows only the real service; a proxy that refuses
// every link stands for a machine whose service cannot be reached.
process.env.https_proxy = 'http://127.0.0.1:9';
process.env.HTTPS_PROXY = 'http://127.0.0.1:9';
await withHostSession(releaseBinary, checks, async (session) => {
  await checks.check('without the service the panel says it is unavailable, and the planner keeps working', async () => {
    await openPanel(session);
    await cardIs(session, 'unavailable');
    const title = await session.execute(`return document.querySelector('[data-testid="desktop-cloud"] h3').textContent`);
    if (title !== 'The service is temporarily unavailable') throw new Error(title);
    await shot(session, 'cloud-host-unavailable.png');
    await click(session, '.modal__close');
    await session.waitFor('the panel to close', `return document.querySelector('[data-testid="cloud-panel"]') === null`);
    // The local pages still answer.
    await click(session, '.planner-nav__item[data-page="projects"]');
    await session.waitFor('the projects page', `return document.querySelector('[data-testid="page-title"]')?.textContent === 'My Projects'`);
    await click(session, '.planner-nav__item[data-page="planner"]');
    await session.waitForElement('[data-testid="planner"][data-state="ready"]');
  });
});

checks.finish();
