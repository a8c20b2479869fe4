// End-to-end test of the real host: WebKitWebDriver starts the program with
// --automation under Xvfb, and the test checks that the window shows the
// embedded interface and that the page's engine answers in the page and in
// a worker. A screenshot goes to the output folder.
// Usage: node host.e2e.mjs <quillabrandt binary> <output dir>
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { WebDriver } from './webdriver.mjs';
import { inlineScriptProbe } from './probes.mjs';

const [binary, outDir] = process.argv.slice(2);

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

async function waitForDriver(base) {
  for (let i = 0; i < 100; i++) {
    try {
      await WebDriver.request(base, 'GET', '/status');
      return;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  throw new Error('WebKitWebDriver did not start');
}

const results = [];
async function check(name, body) {
  try {
    await body();
    results.push([name, true]);
    console.log(`ok - ${name}`);
  } catch (error) {
    results.push([name, false]);
    console.log(`not ok - ${name}: ${error.message}`);
  }
}

const port = await freePort();
// A private home so the test never touches a real user's data.
const home = mkdtempSync(path.join(os.tmpdir(), 'qb-e2e-'));
const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_RUNTIME_DIR: path.join(home, 'run') };
const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: ['ignore', 'inherit', 'inherit'] });
const base = `http://127.0.0.1:${port}`;
let session;
try {
  await waitForDriver(base);
  session = await WebDriver.connect(base, {
    'webkitgtk:browserOptions': { binary: path.resolve(binary), args: ['--automation'] },
  });

  await check('the window loads the embedded interface', async () => {
    const url = await session.call('GET', '/url');
    if (!url.startsWith('quillabrandt://localhost/')) throw new Error(`page is ${url}`);
    await session.waitFor('the page title', 'return document.title === "Quillabrandt"');
  });

  await check('the engine answers in the page and in a worker', async () => {
    const states = await session.waitFor(
      'both engine answers',
      `const p = document.querySelector('[data-testid="engine-page"]');
       const w = document.querySelector('[data-testid="engine-worker"]');
       if (!p || !w || p.dataset.state === 'loading' || w.dataset.state === 'loading') return null;
       return [p.dataset.state, p.textContent, w.dataset.state, w.textContent];`,
    );
    if (states[0] !== 'ok' || states[2] !== 'ok') throw new Error(JSON.stringify(states));
  });

  await check('the page runs under the security policy', async () => {
    const outcome = await session.call('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1]; (${inlineScriptProbe.toString()})().then(done);`,
      args: [],
    });
    if (!String(outcome).startsWith('script-src')) throw new Error(`inline script: ${outcome}`);
  });

  await check('navigation away from the app origin is refused', async () => {
    await session.execute(`window.location.href = 'https://example.invalid/'; return true;`);
    await new Promise((resolve) => setTimeout(resolve, 500));
    const url = await session.call('GET', '/url');
    if (!url.startsWith('quillabrandt://localhost/')) throw new Error(`navigated to ${url}`);
  });

  const png = await session.screenshot();
  writeFileSync(path.join(outDir, 'host-window.png'), png);
  console.log(`screenshot: ${path.join(outDir, 'host-window.png')}`);
} catch (error) {
  results.push(['host session', false]);
  console.log(`not ok - host session: ${error.message}`);
} finally {
  if (session) await session.close();
  driver.kill();
}
const failed = results.filter(([, ok]) => !ok).length;
console.log(`host e2e: ${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
