// The built interface in Debian's Chromium, served by the host's own asset
// handler (asset_server answers exactly as the app scheme does, policy
// header included): the engine must answer in the page and in a worker.
// Usage: node page.e2e.mjs <asset_server binary> <output dir>
import { spawn } from 'node:child_process';
import path from 'node:path';
import { launchChromium } from './harness/browser.mjs';
import { installFakeHostInto } from './harness/fake-host.mjs';
import { DEADLINE_MS } from './harness/wait.mjs';
import { inlineScriptProbe } from './probes.mjs';

const [serverBinary, outDir] = process.argv.slice(2);

function startServer() {
  return new Promise((resolve, reject) => {
    const server = spawn(serverBinary, [], { stdio: ['ignore', 'pipe', 'inherit'] });
    let buffer = '';
    server.stdout.on('data', (chunk) => {
      buffer += chunk;
      const match = /listening on (\d+)/.exec(buffer);
      if (match) resolve({ server, port: Number(match[1]) });
    });
    server.on('exit', (code) => reject(new Error(`asset_server exited with ${code}`)));
  });
}

const results = [];
async function check(name, body) {
  try {
    await body();
    results.push(true);
    console.log(`ok - ${name}`);
  } catch (error) {
    results.push(false);
    console.log(`not ok - ${name}: ${error.message}`);
  }
}

const { server, port } = await startServer();
let browser;
try {
  // Playwright gives the browser a fresh profile of its own.
  browser = await launchChromium();
  const page = await browser.newPage();
  page.setDefaultTimeout(DEADLINE_MS);
  // Without a host the page rightly stops at its failure screen; the scripted
  // host answers the start-up as the real one does.
  await installFakeHostInto(page);
  const violations = [];
  page.on('console', (message) => {
    if (/Content Security Policy/i.test(message.text())) violations.push(message.text());
  });
  const response = await page.goto(`http://127.0.0.1:${port}/`);

  await check('the page is served with the security policy', async () => {
    const policy = response.headers()['content-security-policy'] ?? '';
    if (!/script-src 'self' 'wasm-unsafe-eval'( 'sha256-[A-Za-z0-9+/]{43}=')+;/.test(policy)) throw new Error(policy);
    if (response.headers()['x-content-type-options'] !== 'nosniff') throw new Error('nosniff missing');
  });

  await check('the engine answers in the page and in a worker under that policy', async () => {
    await page.waitForFunction(
      // Both lines drawn and past loading: before the shell draws them there is nothing to wait on.
      () => ['engine-page', 'engine-worker'].every((id) => {
        const line = document.querySelector(`[data-testid="${id}"]`);
        return line !== null && line.getAttribute('data-state') !== 'loading';
      }),
    );
    const states = await page.evaluate(() =>
      ['engine-page', 'engine-worker'].map((id) => document.querySelector(`[data-testid="${id}"]`)?.textContent),
    );
    if (!states.every((s) => s?.startsWith('ok '))) throw new Error(JSON.stringify(states));
    if (violations.length) throw new Error(violations.join('\n'));
  });

  await check('inline script is refused by the policy', async () => {
    const outcome = await page.evaluate(inlineScriptProbe);
    if (!String(outcome).startsWith('script-src')) throw new Error(`inline script: ${outcome}`);
  });

  await page.screenshot({ path: path.join(outDir, 'page-chromium.png') });
} catch (error) {
  results.push(false);
  console.log(`not ok - browser session: ${error.message}`);
} finally {
  await browser?.close();
  server.kill();
}
const failed = results.filter((ok) => !ok).length;
console.log(`page e2e: ${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
