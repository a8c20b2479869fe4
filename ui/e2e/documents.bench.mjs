// What a document costs where users wait for it: the loading plan, the loader
// instructions (38 and 131 cartons) and the pallet labels, built in WebKitGTK
// inside the real host (the program embedding the documents test page, as
// documents-host.e2e.mjs runs it) and, as the reference, in Debian's Chromium
// on the same page. Each document is built three times and its median shown,
// with the longest wait of a 10 ms timer on the page meanwhile (the page's
// answering) and the goal. The documents are built in the documents worker, as
// the export menu builds them; where the time goes is shown from one build of
// each on the page in WebKitGTK, stage by stage.
// Usage: xvfb-run -a node documents.bench.mjs <quillabrandt_test_page binary> <wasm build dir>
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildBundledFiles } from '../tools/assets/build.mjs';
import { launchChromium } from './harness/browser.mjs';
import { installFakeHostInto } from './harness/fake-host.mjs';
import { buildTestPage, serveStatic } from './harness/test-page.mjs';
import { CheckList, runAsync, withHostSession } from './host-session.mjs';
import { RELEASE_POLICY } from './cargo-files-fixtures.mjs';

const [binary, wasmDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const here = path.dirname(fileURLToPath(import.meta.url));
const ROUNDS = 3;

/** [label, kind, cartons, goal in ms] */
const DOCUMENTS = [
  ['loading plan, 38 cartons', 'plan', 38, 1500],
  ['loader instructions, 38 cartons', 'instructions', 38, 1500],
  ['pallet labels, 38 cartons on pallets', 'labels', 38, 1500],
  ['loader instructions, 131 cartons', 'instructions', 131, 3000],
];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** Builds every document ROUNDS times through `build(kind, count)`: the medians, or the failure's text. */
async function measure(build) {
  const results = [];
  for (const [, kind, count] of DOCUMENTS) {
    const runs = [];
    try {
      for (let round = 0; round < ROUNDS; round++) runs.push(await build(kind, count));
      results.push({
        milliseconds: median(runs.map((run) => run.milliseconds)),
        stall: median(runs.map((run) => run.longestStall)),
        pages: runs[0].pages,
      });
    } catch (error) {
      results.push({ failed: String(error.message ?? error).split('\n')[0] });
    }
  }
  return results;
}

const STAGES = { create: 'writer and fonts', pages: 'pages', embed: 'font subsets and images', write: 'writing' };

async function inWebKit() {
  let results = null;
  let stages = [];
  const checks = new CheckList('documents bench');
  await withHostSession(binary, checks, async (session) => {
    await session.call('POST', '/timeouts', { script: 600000 });
    await session.waitFor('the harness to be ready', `return document.querySelector('[data-testid="documents"]')?.dataset.state === 'ready' || null`, 60000);
    results = await measure(async (kind, count) => {
      const [status, value] = await runAsync(
        session,
        `window.qb.timedDocument(${JSON.stringify(kind)}, ${count}).then((v) => done(['ok', v]), (e) => done(['failed', String(e && e.stack || e)]));`,
      );
      if (status !== 'ok') throw new Error(value);
      return value;
    });
    for (const [, kind, count] of DOCUMENTS) {
      const [status, value] = await runAsync(
        session,
        `window.qb.documentStages(${JSON.stringify(kind)}, ${count}).then((v) => done(['ok', v]), (e) => done(['failed', String(e && e.stack || e)]));`,
      );
      stages.push(status === 'ok' ? value : { failed: value.split('\n')[0] });
    }
  });
  if (!results) throw new Error('the host session failed');
  return { results, stages };
}

async function inChromium() {
  const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-documents-bench-'));
  let server;
  let browser;
  try {
    await buildTestPage(path.join(here, 'documents-harness'), dist, { alias: { '@engine-wasm': wasmDir } });
    mkdirSync(path.join(dist, 'fonts'), { recursive: true });
    for (const { fileName, source } of await buildBundledFiles()) {
      if (fileName.startsWith('fonts/')) copyFileSync(source, path.join(dist, fileName));
    }
    server = await serveStatic(dist, RELEASE_POLICY);
    browser = await launchChromium();
    const page = await browser.newPage();
    await installFakeHostInto(page);
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForSelector('[data-testid="documents"][data-state="ready"]', { state: 'attached', timeout: 60000 });
    return await measure((kind, count) => page.evaluate(([k, c]) => window.qb.timedDocument(k, c), [kind, count]));
  } finally {
    await browser?.close();
    server?.close();
    rmSync(dist, { recursive: true, force: true });
  }
}

const shown = (result) =>
  result.failed ? `failed: ${result.failed}` : `${String(result.milliseconds).padStart(6)} ms (page stalled ${result.stall} ms at most, ${result.pages} pages)`;

const { results: webkit, stages } = await inWebKit();
const chromium = await inChromium();
console.log(`Documents, median of ${ROUNDS} builds: WebKitGTK in the real host · Chromium (reference) · goal`);
let status = 0;
DOCUMENTS.forEach(([label, , , goal], index) => {
  const result = webkit[index];
  if (result.failed || result.milliseconds > goal) status = 1;
  console.log(`  ${label}: ${shown(result)} · ${shown(chromium[index])} · goal ${goal} ms`);
});
console.log('Where the time goes, one build on the page in WebKitGTK:');
DOCUMENTS.forEach(([label], index) => {
  const stage = stages[index];
  const parts = stage.failed ? `failed: ${stage.failed}` : Object.entries(STAGES).map(([key, name]) => `${name} ${stage[key]} ms`).join(', ');
  console.log(`  ${label}: ${parts}`);
});
process.exit(status);
