// The personal AI panel in Debian's Chromium, on its test page
// (personal-ai-harness/): the real start-up against the scripted host with a
// session key, the real engine and personal-AI worker, a scripted model
// service in place of the host's, the release security policy, real clicks
// and typing.
// Usage: node personal-ai.e2e.mjs <wasm dir> <output dir>
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage, serveStatic } from './harness/test-page.mjs';
import { BrowserChecks, launchChromium } from './harness/browser.mjs';
import { installFakeHostInto } from './harness/fake-host.mjs';
import { RELEASE_POLICY } from './cargo-files-fixtures.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const here = path.dirname(fileURLToPath(import.meta.url));

const expectEqual = (actual, expected, what) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};

const sessionKey = {
  provider: 'openrouter',
  configured: true,
  storage: 'session',
  label: 'sk-or-v1-…LMNO',
  updatedAt: '2026-01-01T00:00:00Z',
  vault: { backend: 'secret-service', state: 'available', persistent: true, detail: null },
};
const withHost = (page) => installFakeHostInto(page, { answers: { credential_status: sessionKey } });

const ANSWER = { kind: 'answer', reply: 'The crates stand on the floor.', questions: [], actions: [], goal: 'none' };
const proposal = (count) => ({ kind: 'proposal', reply: `Use ${count} vans.`, questions: [], actions: [{ type: 'fleet', count }], goal: 'none' });
const CANCELLED = 'The request was cancelled or timed out. OpenRouter may have charged it; check your activity before retrying.';
const PLAN_CHANGED = 'The current plan has changed. Submit a clarification to account for the new edits.';

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-personal-ai-harness-'));
let server;
let browser;
let checks;
try {
  await buildTestPage(path.join(here, 'personal-ai-harness'), dist, { alias: { '@engine-wasm': wasmDir } });
  server = await serveStatic(dist, RELEASE_POLICY);
  const address = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchChromium();
  checks = new BrowserChecks('personal AI panel', browser);

  const DEADLINE = { timeout: 60000 };
  const send = (page) => page.getByRole('button', { name: 'Send with your key' });
  const turns = (page) => page.evaluate(() => [...document.querySelectorAll('.ai-panel__turn')].map((turn) => turn.dataset.status));
  /** Opens the panel and waits until the model list is in and the chosen model is set. */
  const open = async (page) => {
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(address);
    await page.waitForSelector('[data-testid="personal-ai-panel"], .fatal', DEADLINE);
    if ((await page.$('.fatal')) !== null) throw new Error('the failure screen is shown');
    // With a key the settings start closed; the bar names the model chosen from the list.
    await page.waitForFunction(() => document.querySelector('.ai-panel__model-bar span')?.textContent === 'Model A', undefined, DEADLINE);
  };
  const type = async (page, text) => {
    await page.getByLabel('Message personal AI').fill(text);
    await page.waitForSelector('[data-testid="ai-check"]', DEADLINE);
  };
  const waitForChat = (page) => page.waitForFunction(() => window.__ai.chats.length === 1, undefined, DEADLINE);

  await checks.check('a send shows its pending turn, then the reply with its cost', withHost, async (page) => {
    await open(page);
    expectEqual(await page.getByRole('heading', { level: 2 }).first().textContent(), 'Personal AI · OpenRouter', 'heading');
    await type(page, 'Why is this cargo placed here?');
    if (!(await page.textContent('[data-testid="ai-check"]')).includes('Estimated maximum $')) throw new Error('no live estimate');
    await send(page).click();
    await waitForChat(page);
    expectEqual(await turns(page), ['pending'], 'while waiting');
    expectEqual(await page.textContent('.ai-panel__pending'), 'AI is responding…', 'pending text');
    expectEqual(await page.getByLabel('Message personal AI').inputValue(), '', 'composer emptied');
    await page.evaluate((reply) => window.__ai.reply(reply), ANSWER);
    await page.waitForSelector('.ai-panel__turn[data-status="completed"]', DEADLINE);
    expectEqual(await page.textContent('.ai-panel__reply p'), ANSWER.reply, 'reply');
    expectEqual(await page.textContent('.ai-panel__cost'), 'Accounted $0.0012', 'cost');
  });

  await checks.check('Stop aborts the request and puts the cancel text in the turn', withHost, async (page) => {
    await open(page);
    await type(page, 'Find an option with a lower center of gravity');
    await send(page).click();
    await waitForChat(page);
    await page.getByRole('button', { name: 'Stop' }).click();
    await page.waitForSelector('.ai-panel__turn[data-status="error"]', DEADLINE);
    expectEqual(await page.textContent('.ai-panel__turn .ai-panel__error'), CANCELLED, 'error text');
    expectEqual(await page.evaluate(() => window.__ai.aborted), 1, 'aborted requests');
    await send(page).waitFor(DEADLINE);
  });

  await checks.check('a result that arrives after another workspace was loaded is dropped', withHost, async (page) => {
    await open(page);
    await type(page, 'How full is the van?');
    await send(page).click();
    await waitForChat(page);
    await page.evaluate(() => window.__panel.store.loadConversations({ version: 1, conversations: {} }, undefined));
    // The running request was stopped with the old workspace; nothing it answers lands in the new one.
    expectEqual(await page.evaluate((reply) => window.__ai.reply(reply), ANSWER), false, 'a chat still waiting');
    await page.waitForSelector('.ai-panel__welcome', DEADLINE);
    expectEqual(await turns(page), [], 'turns');
    expectEqual(await page.evaluate(() => window.__panel.store.conversationOf('panel').turns.length), 0, 'stored turns');
    await send(page).waitFor(DEADLINE);
  });

  await checks.check('a proposal is computed, reviewed and applied; after a hand move it is refused', withHost, async (page) => {
    await open(page);
    await type(page, 'Use two vans');
    await send(page).click();
    await waitForChat(page);
    await page.evaluate((reply) => window.__ai.reply(reply), proposal(2));
    await page.waitForSelector('[data-testid="ai-draft"][data-current="true"]', DEADLINE);
    await page.getByRole('button', { name: 'Compare' }).click();
    await page.waitForSelector('[data-testid="ai-review"]', DEADLINE);
    const figures = await page.$$eval('.ai-review__figures tbody th', (cells) => cells.map((cell) => cell.textContent));
    expectEqual(figures, ['Placed', 'On upper tiers', 'Cargo center of gravity height'], 'figure rows');
    await page.screenshot({ path: path.join(outDir, 'personal-ai-review.png') });
    await page.getByRole('button', { name: 'Apply changes' }).click();
    await page.waitForSelector('.ai-panel__mark', DEADLINE);
    expectEqual(await page.textContent('.ai-panel__mark'), 'Accepted into loading history', 'mark');
    expectEqual(await page.evaluate(() => window.__panel.applies.map((apply) => apply.count)), [2], 'applies');
    expectEqual(await page.$('[data-testid="ai-draft"]'), null, 'draft after apply');

    // A second proposal, then the user moves a unit by hand before applying it.
    await type(page, 'Back to one van');
    await send(page).click();
    await waitForChat(page);
    await page.evaluate((reply) => window.__ai.reply(reply), proposal(1));
    await page.waitForSelector('[data-testid="ai-draft"][data-current="true"]', DEADLINE);
    await page.evaluate(() => window.__panel.moveFirst());
    await page.waitForSelector('[data-testid="ai-draft"][data-current="false"]', DEADLINE);
    expectEqual(await page.textContent('[data-testid="ai-draft"] strong'), 'Plan changed — proposal is outdated', 'draft bar');
    await page.getByRole('button', { name: 'Compare' }).click();
    await page.waitForSelector('[data-testid="ai-review"] [role="alert"]', DEADLINE);
    expectEqual(await page.textContent('[data-testid="ai-review"] [role="alert"]'), PLAN_CHANGED, 'review message');
    expectEqual(await page.getByRole('button', { name: 'Apply changes' }).isDisabled(), true, 'apply disabled');
    expectEqual(await page.evaluate(() => window.__panel.applies.length), 1, 'no second apply');
  });

  await checks.check('a model list older than 900 s blocks sending', withHost, async (page) => {
    await open(page);
    await type(page, 'Replace first container with HC');
    await page.evaluate(() => {
      window.__panel.clockOffset = 900_001;
    });
    await send(page).click();
    await page.waitForSelector('[data-testid="ai-notice"]', DEADLINE);
    expectEqual(await page.textContent('[data-testid="ai-notice"]'), 'Refresh the models and prices before sending.', 'notice');
    expectEqual(await page.evaluate(() => window.__ai.chats.length), 0, 'chats sent');
    expectEqual(await turns(page), [], 'turns');
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('button', { name: 'Refresh models and prices' }).click();
    await page.waitForFunction(() => !document.querySelector('#ai-panel-model').disabled, undefined, DEADLINE);
    await send(page).click();
    await waitForChat(page);
  });
} catch (error) {
  if (checks) checks.fail('personal AI panel', error);
  else console.log(`not ok - personal AI panel: ${error.message}`);
} finally {
  await browser?.close();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
process.exit(checks?.finish() ? 0 : 1);
