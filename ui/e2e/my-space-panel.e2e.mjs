// The workspace file panel in Debian's Chromium over a scripted session
// (my-space-harness/): the start-new question, the key option that follows
// encryption, fields that empty when the view changes, and the save button
// while the session is busy. Clicks and typing are real input.
// Usage: node my-space-panel.e2e.mjs <wasm dir> <output dir>
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage, serveStatic } from './harness/test-page.mjs';
import { BrowserChecks, launchChromium } from './harness/browser.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const here = path.dirname(fileURLToPath(import.meta.url));
const expectEqual = (actual, expected, what) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-my-space-'));
let server;
let browser;
let checks;
try {
  await buildTestPage(path.join(here, 'my-space-harness'), dist, { alias: { '@engine-wasm': wasmDir } });
  server = await serveStatic(dist);
  const address = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchChromium();
  checks = new BrowserChecks('my space panel', browser);
  const none = async () => {};
  const open = async (page, session) => {
    await page.goto(address);
    await page.evaluate((fields) => window.__setSession(fields), session);
    await page.getByTestId('workspace-panel').waitFor();
  };
  const calls = (page) => page.evaluate(() => window.__calls);

  await checks.check('"Start a new session…" asks first; "Do not start" makes no call; "Yes" starts fresh, confirmed', none, async (page) => {
    await open(page, { recoveryBlocked: true, recoveryState: 'corrupt', hasOriginalRecovery: true, bootstrap: 'error', hasFile: false });
    await page.getByRole('button', { name: 'Start a new session…' }).click();
    await page.getByText('Start a new session?').waitFor();
    await page.getByText('First save the original copy as a separate file.').waitFor();
    await page.screenshot({ path: path.join(outDir, 'my-space-start-new.png') });
    await page.getByRole('button', { name: 'Do not start' }).click();
    await page.getByRole('button', { name: 'Save the original copy' }).waitFor();
    expectEqual(await calls(page), [], 'calls after "Do not start"');
    await page.getByRole('button', { name: 'Start a new session…' }).click();
    await page.getByRole('button', { name: 'Yes, start a new session' }).click();
    expectEqual(await calls(page), [['startFresh', { confirmed: true }]], 'calls after "Yes"');
  });

  await checks.check('a change of state closes the start-new question', none, async (page) => {
    await open(page, { recoveryBlocked: true, recoveryState: 'corrupt', bootstrap: 'error' });
    await page.getByRole('button', { name: 'Start a new session…' }).click();
    await page.getByText('Start a new session?').waitFor();
    await page.evaluate(() => window.__setSession({ recoveryState: 'unavailable' }));
    await page.getByText('Start a new session?').waitFor({ state: 'detached' });
  });

  await checks.check('unticking encryption clears the key option', none, async (page) => {
    await open(page, { dialog: 'save' });
    const encrypt = page.getByLabel('Encrypt file with a password');
    const key = page.getByLabel('Include my OpenRouter key');
    expectEqual(await key.isDisabled(), true, 'key option without encryption');
    await encrypt.check();
    await key.check();
    expectEqual(await key.isChecked(), true, 'key ticked');
    await encrypt.uncheck();
    expectEqual([await key.isChecked(), await key.isDisabled()], [false, true], 'key after unticking encryption');
    await encrypt.check();
    expectEqual(await key.isChecked(), false, 'key after ticking encryption again');
  });

  await checks.check('the fields empty when the view changes', none, async (page) => {
    await open(page, { dialog: 'save', encrypted: true });
    await page.getByLabel('Workspace password').fill('correct horse');
    await page.getByLabel('Repeat password').fill('correct horse');
    await page.evaluate(() => window.__setSession({ dialog: 'manage' }));
    await page.getByRole('button', { name: 'Open workspace' }).waitFor();
    await page.evaluate(() => window.__setSession({ dialog: 'save' }));
    expectEqual([await page.getByLabel('Workspace password').inputValue(), await page.getByLabel('Repeat password').inputValue()], ['', ''], 'fields');
  });

  await checks.check('"Save file" reads "Saving…" and waits while busy', none, async (page) => {
    await open(page, { dialog: 'save' });
    await page.screenshot({ path: path.join(outDir, 'my-space-save-view.png') });
    await page.evaluate(() => window.__setSession({ busy: true }));
    const submit = page.getByTestId('save-file');
    await page.waitForFunction(() => document.querySelector('[data-testid="save-file"]')?.textContent === 'Saving…');
    expectEqual(await submit.isDisabled(), true, 'disabled while busy');
  });
} catch (error) {
  if (checks) checks.fail('my space panel', error);
  else console.log(`not ok - my space panel: ${error.message}`);
} finally {
  await browser?.close();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
process.exit(checks?.finish() ? 0 : 1);
