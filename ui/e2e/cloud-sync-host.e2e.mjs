// Automatic project sync in the real program under Xvfb: the end-to-end
// build against the stateful fake cloud. A save to the cloud makes version 1;
// with sync switched on, a local edit is uploaded with expectedVersion 1 (as
// the fake records); a copy changed on the service's side (the fake's
// control stands for another device) is restored locally at the next pass;
// and changes on both sides end in the conflict line with nothing written.
// Passes start from their real triggers only: a change, or the 15 s timer.
// tools/test.sh runs this inside a private session bus and hands its
// address in QB_TEST_SESSION_BUS.
// Usage: node cloud-sync-host.e2e.mjs <quillabrandt-e2e> <fake_services> <output dir>
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { CheckList, withHostSession } from './host-session.mjs';
import { waitUntil } from './host-window.mjs';
import { DEADLINE_MS } from './harness/wait.mjs';

const [e2eBinary, fakeServices, outDir] = process.argv.slice(2);
const checks = new CheckList('cloud sync host e2e');
const EMAIL = 'ada@example.test';

const shot = async (session, name) => writeFileSync(path.join(outDir, name), await session.screenshot());
const click = async (session, selector, limit = DEADLINE_MS) => session.click(await session.waitForElement(selector, limit));
const text = (selector) => `return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`;
const syncStatusIs = (session, status, limit = DEADLINE_MS) =>
  session.waitFor(`sync status ${status}`, `return document.querySelector('[data-testid="cloud-button"]')?.dataset.syncStatus === ${JSON.stringify(status)}`, limit);
const projectNameIs = (session, name, limit = DEADLINE_MS) =>
  session.waitFor(`the project named ${name}`, `return document.querySelector('[data-testid="project-name"]')?.textContent === ${JSON.stringify(name)}`, limit);

async function openPanel(session) {
  await click(session, '[data-testid="cloud-button"]:not([disabled])');
  await session.waitForElement('[data-testid="cloud-panel"]').catch(async (error) => {
    await shot(session, 'cloud-sync-no-panel.png');
    throw error;
  });
}

async function closePanel(session) {
  await click(session, '.modal__close');
  await session.waitFor('the panel to close', `return document.querySelector('[data-testid="cloud-panel"]') === null`);
}

if (!process.env.QB_TEST_SESSION_BUS) {
  checks.fail('a private session bus', new Error('QB_TEST_SESSION_BUS is not set: run this through tools/test.sh'));
  checks.finish();
}

const work = mkdtempSync(path.join(os.tmpdir(), 'qb-cloud-sync-e2e-'));
const servicesFile = path.join(work, 'services.json');
const fakes = spawn(fakeServices, [servicesFile], { stdio: ['pipe', 'inherit', 'inherit'] });
try {
  await waitUntil('the fake services to start', () => existsSync(servicesFile));
  const control = JSON.parse(readFileSync(servicesFile, 'utf8')).cloudControl;
  const expectedVersions = async () => (await fetch(`${control}/expected-versions`)).json();
  const post = async (route) => {
    const answer = await fetch(`${control}${route}`, { method: 'POST' });
    if (!answer.ok) throw new Error(`${route}: ${answer.status}`);
    return answer.json();
  };
  const reviseRemotely = (name) => post(`/revise-copy?email=${encodeURIComponent(EMAIL)}&name=${encodeURIComponent(name)}`);
  const versionsAre = (expected) =>
    waitUntil(`expected versions ${JSON.stringify(expected)}`, async () => JSON.stringify(await expectedVersions()) === JSON.stringify(expected));
  // A new project: a change of the workspace's content, made through the page.
  const addProject = async (session) => {
    const count = await session.execute(`return document.querySelectorAll('.planner-recent__item').length`);
    await click(session, '.planner-recent__header button:not([disabled])');
    await session.waitFor('the new project', `return document.querySelectorAll('.planner-recent__item').length > ${count} || null`);
  };

  await withHostSession(e2eBinary, checks, async (session) => {
    await checks.check('a save to the cloud makes version 1, and sync switched on reports synced', async () => {
      await session.waitFor('the start screen', `return document.querySelector('[data-testid="start-demo"]:not([disabled])') !== null || null`);
      await session.pointerClick(await session.waitForElement('[data-testid="start-demo"]'));
      await session.waitFor('the current plan', `return document.querySelector('[data-testid="simple-result"]')?.dataset.state === 'current' || null`, 60000);
      // The calculation's toast goes first: it could stand over the top bar's buttons.
      await session.execute(`document.querySelector('[data-testid="toast"] button')?.click(); return true;`);
      await session.waitFor('no toast', `return document.querySelector('[data-testid="toast"]') === null || null`);
      // The full planner: its recent projects list offers "New project".
      await click(session, '[data-testid="experience-switch"] button:nth-of-type(2)');
      await session.waitForElement('.planner-recent__header button');
      await openPanel(session);
      await session.waitFor('the guest card', `return document.querySelector('[data-testid="desktop-cloud"]')?.dataset.state === 'guest'`);
      await session.sendKeys(await session.waitForElement('[data-testid="cloud-sign-in"] input[type="email"]'), EMAIL);
      await session.sendKeys(await session.element('[data-testid="cloud-sign-in"] input[autocomplete="current-password"]'), 'correct horse');
      await click(session, '[data-testid="cloud-submit"]');
      await session.waitFor('the connected card', `return document.querySelector('[data-testid="desktop-cloud"]')?.dataset.state === 'active'`);
      await click(session, '[data-testid="cloud-save"]:not([disabled])');
      await session.waitFor('version 1', `${text('[data-testid="cloud-copy-version"]')} === 'Cloud version: 1'`);
      const versions = await expectedVersions();
      if (JSON.stringify(versions) !== '[0]') throw new Error(`expected versions ${JSON.stringify(versions)}`);
      await click(session, '[data-testid="cloud-sync-switch"]:not([disabled])');
      await session.waitFor('the synced line', `${text('[data-testid="cloud-sync-status"]')} === 'Projects are synced'`);
      await shot(session, 'cloud-sync-synced.png');
      await closePanel(session);
    });

    await checks.check('a local edit is uploaded by sync with expectedVersion 1', async () => {
      await addProject(session);
      await versionsAre([0, 1]);
      await syncStatusIs(session, 'synced');
    });

    await checks.check('a copy changed on the service is restored locally at the next pass', async () => {
      const local = await session.execute(text('[data-testid="project-name"]'));
      const { version } = await reviseRemotely('Renamed on another device');
      if (version !== 3) throw new Error(`the fake stored version ${version}`);
      // Nothing changed here, so a pass asks the service again only once its last question is 15 s old:
      // the next tick of the 15 s timer that finds it so, at most two ticks away.
      await projectNameIs(session, 'Renamed on another device');
      await syncStatusIs(session, 'synced');
      // Restored, not uploaded: the fake saw no further write.
      const versions = await expectedVersions();
      if (JSON.stringify(versions) !== '[0,1]') throw new Error(`expected versions ${JSON.stringify(versions)} after restoring over ${local}`);
    });

    await checks.check('changes on both sides show the conflict line and write nothing', async () => {
      // The pass of the local edit is held at its status request while the other device saves.
      await post(`/hold?method=GET&path=${encodeURIComponent('/workspace/status')}`);
      await addProject(session);
      await syncStatusIs(session, 'syncing');
      await reviseRemotely('Saved elsewhere meanwhile');
      await post('/release');
      await syncStatusIs(session, 'conflict');
      const name = await session.execute(text('[data-testid="project-name"]'));
      if (name === 'Saved elsewhere meanwhile') throw new Error('the local edit was restored over');
      await openPanel(session);
      await session.waitFor(
        'the conflict line',
        `${text('[data-testid="cloud-sync-status"]')} === 'Sync paused: the versions conflict. Save your local JSON and choose which copy to open.'`,
      );
      const off = await session.execute(`return document.querySelector('[data-testid="cloud-sync-switch"]').checked === false`);
      if (!off) throw new Error('sync stayed on after the conflict');
      const versions = await expectedVersions();
      if (JSON.stringify(versions) !== '[0,1]') throw new Error(`expected versions ${JSON.stringify(versions)}`);
      await shot(session, 'cloud-sync-conflict.png');
    });
  }, [`--test-services=${servicesFile}`]);

  await checks.check('the fake saw nothing it refuses', async () => {
    const violations = await (await fetch(`${control}/violations`)).json();
    if (violations.length > 0) throw new Error(JSON.stringify(violations));
  });
} finally {
  fakes.stdin.end();
  fakes.kill();
}
checks.finish();
