// Cargo tables read in Debian's Chromium under the release security policy:
// a test page (cargo-files-harness/) is built from the interface's own
// modules and served locally; files are picked in the page's file input.
// The spreadsheet reader must load lazily and evaluate no code.
// Usage: node cargo-files.e2e.mjs <wasm dir> <output dir>
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage, serveStatic } from './harness/test-page.mjs';
import { BrowserChecks, launchChromium } from './harness/browser.mjs';
import { bombWorkbook, cargoCsv, cargoWorkbook, expectedRows, isReaderScript, RELEASE_POLICY, sortedJson } from './cargo-files-fixtures.mjs';

const [wasmDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const here = path.dirname(fileURLToPath(import.meta.url));

const expectEqual = (actual, expected, what) => {
  const a = sortedJson(actual);
  const b = sortedJson(expected);
  if (a !== b) throw new Error(`${what}: ${a}, expected ${b}`);
};

async function pick(page, name, buffer) {
  await page.setInputFiles('#table', { name, mimeType: 'application/octet-stream', buffer });
  await page.waitForFunction(() => ['rows', 'refused'].includes(document.getElementById('result')?.dataset.state ?? ''));
  return page.evaluate(() => ({ state: document.getElementById('result').dataset.state, text: document.getElementById('result').textContent }));
}

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-cargo-files-harness-'));
let server;
let browser;
let checks;
try {
  await buildTestPage(path.join(here, 'cargo-files-harness'), dist, { alias: { '@engine-wasm': wasmDir }, build: { assetsInlineLimit: 0 } });
  server = await serveStatic(dist, RELEASE_POLICY);
  const address = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchChromium();
  checks = new BrowserChecks('cargo-files', browser);
  const none = async () => {};
  const open = async (page) => {
    const response = await page.goto(address);
    if (response.headers()['content-security-policy'] !== RELEASE_POLICY) throw new Error('the page is not served under the release policy');
    await page.waitForSelector('#table', { state: 'attached' });
  };
  const readerLoaded = (page) => page.evaluate(() => window.loadedScripts()).then((names) => names.some(isReaderScript));

  await checks.check('an XLSX read loads the spreadsheet reader lazily, with no policy violation', none, async (page) => {
    await open(page);
    if (await readerLoaded(page)) throw new Error('the spreadsheet reader loaded before any file was read');
    const answer = await pick(page, 'cargo.xlsx', await cargoWorkbook());
    expectEqual(answer.state, 'rows', 'answer');
    expectEqual(JSON.parse(answer.text), expectedRows, 'rows');
    if (!(await readerLoaded(page))) throw new Error('the rows came without the spreadsheet reader');
  });

  await checks.check('a CSV read needs no spreadsheet reader', none, async (page) => {
    await open(page);
    const answer = await pick(page, 'cargo.csv', cargoCsv());
    expectEqual(answer.state, 'rows', 'answer');
    expectEqual(JSON.parse(answer.text), expectedRows, 'rows');
    if (await readerLoaded(page)) throw new Error('the spreadsheet reader loaded for a CSV file');
  });

  await checks.check('a workbook that inflates past the cap is refused before the reader sees it', none, async (page) => {
    await open(page);
    const answer = await pick(page, 'bomb.xlsx', bombWorkbook());
    expectEqual(answer, { state: 'refused', text: 'Таблица содержит слишком много данных.' }, 'answer');
  });
} catch (error) {
  (checks ?? new BrowserChecks('cargo-files', null)).fail('cargo-files suite', error);
} finally {
  await browser?.close();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
process.exit(checks?.finish() ? 0 : 1);
