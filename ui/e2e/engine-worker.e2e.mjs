// A real packing worker in Debian's Chromium under the production security
// policy: a test page (engine-harness/) is built with the interface's own
// modules and served with exactly the headers that the host's asset handler
// (asset_server) sends for the page and for its scripts; the page runs a
// calculation through the planning runs and verifies the plan on its own
// thread.
// Usage: node engine-worker.e2e.mjs <asset_server binary> <wasm dir> <output dir>
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './harness/browser.mjs';
import { buildTestPage } from './harness/test-page.mjs';
import { DEADLINE_MS } from './harness/wait.mjs';
import { inlineScriptProbe } from './probes.mjs';

const [serverBinary, wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const here = path.dirname(fileURLToPath(import.meta.url));

function startAssetServer() {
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

// The host's headers for a page and for a script, without the ones that
// describe that particular body or connection.
async function productionHeaders(port) {
  const page = await fetch(`http://127.0.0.1:${port}/`);
  const html = await page.text();
  const script = /<script[^>]+src="([^"]+)"/.exec(html)?.[1];
  if (!script) throw new Error('the production page names no script');
  const scriptAnswer = await fetch(`http://127.0.0.1:${port}${script}`);
  await scriptAnswer.arrayBuffer();
  const keep = (headers) =>
    Object.fromEntries(
      [...headers].filter(([name]) => !['content-length', 'content-type', 'content-encoding', 'vary', 'date', 'connection', 'keep-alive', 'etag', 'last-modified'].includes(name)),
    );
  return { page: keep(page.headers), script: keep(scriptAnswer.headers) };
}

const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css' };

function serveHarness(root, headers) {
  const server = http.createServer((request, response) => {
    if (process.env.QB_E2E_DEBUG) console.log(`harness: ${request.method} ${request.url}`);
    const url = new URL(request.url ?? '/', 'http://localhost');
    const file = path.join(root, url.pathname === '/' ? 'index.html' : path.normalize(url.pathname));
    if (!file.startsWith(root + path.sep)) {
      response.writeHead(404).end();
      return;
    }
    let body;
    try {
      body = readFileSync(file);
    } catch {
      response.writeHead(404).end();
      return;
    }
    const extension = path.extname(file);
    try {
      response.writeHead(200, {
        ...(extension === '.html' ? headers.page : headers.script),
        // The host names the origin it serves; here that is this server.
        ...(headers.page['access-control-allow-origin'] ? { 'access-control-allow-origin': `http://127.0.0.1:${request.socket.localPort}` } : {}),
        'content-type': types[extension] ?? 'application/octet-stream',
      });
      response.end(body);
    } catch (error) {
      console.log(`harness: ${error.message}`);
      response.destroy();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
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

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-engine-harness-'));
let assets;
let harness;
let browser;
try {
  await buildTestPage(path.join(here, 'engine-harness'), dist, { alias: { '@engine-wasm': wasmDir } });
  assets = await startAssetServer();
  const headers = await productionHeaders(assets.port);
  harness = await serveHarness(dist, headers);
  const port = harness.address().port;

  browser = await launchChromium();
  const page = await browser.newPage();
  page.setDefaultTimeout(DEADLINE_MS);
  const violations = [];
  const workers = [];
  page.on('console', (message) => {
    if (/Content Security Policy/i.test(message.text())) violations.push(message.text());
  });
  page.on('worker', (worker) => workers.push(worker.url()));
  const response = await page.goto(`http://127.0.0.1:${port}/`);

  await check('the test page carries the production policy', async () => {
    const policy = response.headers()['content-security-policy'] ?? '';
    if (policy !== headers.page['content-security-policy']) throw new Error(`policy differs: ${policy}`);
    if (!/script-src 'self' 'wasm-unsafe-eval'/.test(policy)) throw new Error(policy);
  });

  await check('a module worker packs the fixture and the plan verifies on the page', async () => {
    await page.waitForFunction(() => document.querySelector('[data-testid="packing"]')?.getAttribute('data-state') !== 'loading');
    const text = await page.evaluate(() => document.querySelector('[data-testid="packing"]')?.textContent ?? '');
    if (!/^ok placed 12 unplaced 0 /.test(text)) throw new Error(text);
    if (!workers.some((url) => /packing\.worker-[\w-]+\.js$/.test(url))) throw new Error(`workers: ${workers.join(', ')}`);
    if (violations.length) throw new Error(violations.join('\n'));
  });

  await check('inline script is refused on the test page', async () => {
    const outcome = await page.evaluate(inlineScriptProbe);
    if (!String(outcome).startsWith('script-src')) throw new Error(`inline script: ${outcome}`);
  });

  await page.screenshot({ path: path.join(outDir, 'engine-worker-chromium.png') });
} catch (error) {
  results.push(false);
  console.log(`not ok - session: ${error.message}`);
} finally {
  await browser?.close();
  harness?.close();
  assets?.server.kill();
  rmSync(dist, { recursive: true, force: true });
}
const failed = results.filter((ok) => !ok).length;
console.log(`engine worker e2e: ${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
