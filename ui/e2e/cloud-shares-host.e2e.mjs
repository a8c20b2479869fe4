// Share links in the real program under Xvfb against the stateful fake
// cloud: the demo project's current plan is published from the cloud panel's
// "Publish local plan", and the link is shown; then the fake cuts the answer
// of the next creation, the dialog reports the unknown outcome, and the retry
// sends the very same request, so the fake keeps one new link, not two.
// Usage: node cloud-shares-host.e2e.mjs <quillabrandt-e2e> <fake_services> <output dir>
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { CheckList, withHostSession } from './host-session.mjs';
import { waitUntil } from './host-window.mjs';
import { DEADLINE_MS } from './harness/wait.mjs';

const [e2eBinary, fakeServices, outDir] = process.argv.slice(2);
const checks = new CheckList('share links host e2e');

async function click(session, selector, limit = DEADLINE_MS) {
  await session.waitForElement(selector, limit);
  const found = await session.call('POST', '/element', { using: 'css selector', value: selector });
  await session.call('POST', `/element/${Object.values(found)[0]}/click`, {});
}

async function type(session, selector, text) {
  const found = await session.call('POST', '/element', { using: 'css selector', value: selector });
  await session.call('POST', `/element/${Object.values(found)[0]}/value`, { text });
}

const shot = async (session, name) => writeFileSync(path.join(outDir, name), await session.screenshot());
const shownUrl = `return document.querySelector('[data-testid="share-url"]')?.value || null`;

const work = mkdtempSync(path.join(os.tmpdir(), 'qb-cloud-shares-e2e-'));
const servicesFile = path.join(work, 'services.json');
const fakes = spawn(fakeServices, [servicesFile], { stdio: ['pipe', 'inherit', 'inherit'] });
try {
  await waitUntil('the fake services to start', () => existsSync(servicesFile));
  const control = JSON.parse(readFileSync(servicesFile, 'utf8')).cloudControl;
  const records = async () => (await fetch(`${control}/share-records`)).json();

  await withHostSession(
    e2eBinary,
    checks,
    async (session) => {
      await checks.check('a link to the demo plan is created from "Publish local plan" and shown', async () => {
        await session.waitFor('the start screen', `return document.querySelector('[data-testid="start-demo"]:not([disabled])') !== null || null`);
        await session.pointerClick(await session.waitForElement('[data-testid="start-demo"]'));
        await session.waitFor('the current plan', `return document.querySelector('[data-testid="simple-result"]')?.dataset.state === 'current' || null`, 60000);
        await click(session, '[data-testid="cloud-button"]:not([disabled])');
        // The form's fieldset stays disabled while the store checks the session.
        await session.waitFor(
          'the sign-in form',
          `const input = document.querySelector('[data-testid="cloud-sign-in"] input[type="email"]');
           return (document.querySelector('[data-testid="desktop-cloud"]')?.dataset.state === 'guest' && input && !input.closest('fieldset').disabled) || null`,
        );
        await type(session, '[data-testid="cloud-sign-in"] input[type="email"]', 'ada@example.test');
        await type(session, '[data-testid="cloud-sign-in"] input[autocomplete="current-password"]', 'correct horse');
        await click(session, '[data-testid="cloud-submit"]');
        // Offered once the personal space is selected and handed to the planner.
        await click(session, '[data-testid="cloud-publish-local"]:not([disabled])');
        await session.waitFor('the panel to close', `return document.querySelector('[data-testid="cloud-panel"]') === null || null`);
        await session.waitFor('the link list', `return document.querySelector('[data-testid="share-links"]')?.dataset.loaded === 'true' || null`);
        await click(session, '[data-testid="share-create"]:not([disabled])');
        const url = await session.waitFor('the link', shownUrl);
        if (!/^https:\/\/quillabrandt\.example\/view\/#[A-Za-z0-9_-]{43}$/.test(url)) throw new Error(`link ${url}`);
        const kept = await records();
        if (kept.links !== 1 || kept.posts.length !== 1) throw new Error(`records ${JSON.stringify({ links: kept.links, posts: kept.posts.length })}`);
        const body = JSON.parse(kept.posts[0]);
        if (!url.endsWith(`#${body.token}`) || body.snapshot.format !== 'quillabrandt-shared-plan') throw new Error('the link is not the one sent');
        await session.waitFor('the new link listed', `return document.querySelectorAll('[data-testid="share-link"]').length === 1 || null`);
        await shot(session, 'cloud-shares-created.png');
      });

      await checks.check('a cut first answer, then the retry: the same request twice and one new link', async () => {
        await fetch(`${control}/cut-share`, { method: 'POST' });
        await click(session, '[data-testid="share-create"]:not([disabled])');
        await session.waitFor('the unknown outcome', `return document.querySelector('[data-testid="share-dialog"]')?.dataset.unconfirmed === 'true' || null`);
        await session.waitForElement('[data-testid="share-unconfirmed"]');
        if (await session.execute(`return document.querySelector('[data-testid="share-url"]') !== null`)) throw new Error('the previous link is still shown');
        const cut = await records();
        if (cut.links !== 2) throw new Error(`links after the cut answer: ${cut.links}`);
        await shot(session, 'cloud-shares-unconfirmed.png');
        await click(session, '[data-testid="share-create"]:not([disabled])');
        await session.waitFor('the confirmed outcome', `return document.querySelector('[data-testid="share-dialog"]')?.dataset.unconfirmed === 'false' || null`);
        const url = await session.waitFor('the link', shownUrl);
        const kept = await records();
        const [, second, third] = kept.posts;
        if (kept.links !== 2) throw new Error(`links after the retry: ${kept.links}`);
        if (kept.posts.length !== 3 || second !== third) throw new Error('the retry did not send the same request');
        if (!url.endsWith(`#${JSON.parse(second).token}`)) throw new Error('the link shown is not the retried one');
        await session.waitFor('two links listed', `return document.querySelectorAll('[data-testid="share-link"]').length === 2 || null`);
        await shot(session, 'cloud-shares-retried.png');
      });
    },
    [`--test-services=${servicesFile}`],
  );
} finally {
  fakes.stdin.end();
  fakes.kill();
}

checks.finish();
