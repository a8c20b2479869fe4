// Opening a workspace file that carries the AI key, in Debian's Chromium
// with a scripted host: a test page (secret-codec-harness/) holds the desktop
// codec port and the shell's imported-key question; the user's choice must
// reach `secret_stage`, and the key must never reach the page.
// Usage: node secret-codec.e2e.mjs <wasm dir> <output dir>
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { BrowserChecks, launchChromium } from './harness/browser.mjs';
import { hostCalls, installFakeHostInto } from './harness/fake-host.mjs';
import { buildTestPage, serveStatic } from './harness/test-page.mjs';

const [wasmDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const here = path.dirname(fileURLToPath(import.meta.url));
const goldenDir = path.join(here, '..', 'src', 'workspace', 'envelope-golden');
const golden = (name) => readFileSync(path.join(goldenDir, name), 'utf8');
const { password, key } = JSON.parse(golden('secrets.json'));
// The host's page policy, with WebAssembly for the engine the normaliser uses.
const POLICY = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'";
const STAGE_ID = '0f8e6c3a-1b2d-4e5f-9a7b-112233445566';

const credential = {
  provider: 'openrouter',
  configured: false,
  storage: 'none',
  label: null,
  updatedAt: null,
  vault: { backend: 'secret-service', state: 'available', persistent: true, detail: null },
};
const staged = {
  ok: true,
  value: {
    stageId: STAGE_ID,
    snapshot: JSON.parse(golden('snapshot.json')),
    includesSecrets: true,
    keyLabel: 'sk-or-v1-…cdef',
    credential,
    expiresAt: '2026-01-01T00:02:00Z',
  },
};

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-secret-codec-'));
let server;
let browser;
let checks;
let passed = false;
try {
  await buildTestPage(path.join(here, 'secret-codec-harness'), dist, { alias: { '@engine-wasm': wasmDir } });
  server = await serveStatic(dist, POLICY);
  const address = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchChromium();
  checks = new BrowserChecks('key-carrying file', browser);
  const open = async (page) => {
    await page.goto(address);
    await page.waitForSelector('[data-testid="secret-codec"]:not([data-state="loading"])', { state: 'attached' });
    const state = await page.getAttribute('[data-testid="secret-codec"]', 'data-state');
    if (state !== 'ready') throw new Error(`harness: ${await page.textContent('[data-testid="secret-codec"]')}`);
  };
  const opened = (page) => page.waitForFunction(() => window.__secretCodec.opened[0]).then((handle) => handle.jsonValue());

  for (const [button, decision] of [
    ["Remember in the system's secure storage", 'vault'],
    ['Use only in this session', 'session'],
  ]) {
    await checks.check(
      `the imported-key question appears and "${decision}" reaches secret_stage`,
      (page) => installFakeHostInto(page, { answers: { secret_stage: staged } }),
      async (page) => {
        await open(page);
        await page.evaluate(([text, pw]) => window.__secretCodec.open(text, pw), [golden('encrypted-key.json'), password]);
        await page.getByRole('button', { name: button }).click();
        const result = await opened(page);
        const expected = { includesSecrets: true, apiKey: '', stageId: STAGE_ID, decision };
        if (JSON.stringify(result) !== JSON.stringify(expected)) throw new Error(`opened ${JSON.stringify(result)}`);
        const stages = (await hostCalls(page)).filter(({ command }) => command.startsWith('secret_'));
        const sent = stages.map(({ command, args }) => [command, args.input.rememberKey, args.input.password, args.input.envelope === golden('encrypted-key.json')]);
        if (JSON.stringify(sent) !== JSON.stringify([['secret_stage', decision, password, true]])) throw new Error(`sent ${JSON.stringify(sent)}`);
        const html = await page.content();
        if (html.includes(key)) throw new Error('the key reached the page');
      },
    );
  }

  await checks.check(
    'cancelling the question asks the host nothing',
    (page) => installFakeHostInto(page, { answers: { secret_stage: staged } }),
    async (page) => {
      await open(page);
      await page.evaluate(([text, pw]) => window.__secretCodec.open(text, pw), [golden('encrypted-key.json'), password]);
      await page.getByRole('button', { name: 'Do not use' }).waitFor();
      await page.keyboard.press('Escape');
      const result = await opened(page);
      if (!String(result.refused).startsWith('AbortError')) throw new Error(`opened ${JSON.stringify(result)}`);
      const stages = (await hostCalls(page)).filter(({ command }) => command.startsWith('secret_'));
      if (stages.length !== 0) throw new Error(`sent ${JSON.stringify(stages)}`);
    },
  );
  passed = checks.finish();
} catch (error) {
  if (!checks) throw error;
  checks.fail('key-carrying file harness', error);
  checks.finish();
} finally {
  await browser?.close();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
process.exit(passed ? 0 : 1);
