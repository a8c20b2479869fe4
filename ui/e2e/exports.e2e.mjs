// The export menu in Debian's Chromium, on the planner's test page
// (planner-harness/) against the scripted host: the loading plan built in the
// page goes through the host's `file_export` and the toast says so; a
// cancelled save shows nothing and leaves the workspace as it was.
// Usage: node exports.e2e.mjs <wasm dir> <output dir>
import { copyFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { buildBundledFiles } from '../tools/assets/build.mjs';
import { hostCalls, installFakeHostInto } from './harness/fake-host.mjs';
import { runPlannerSuite } from './harness/planner-page.mjs';
import { plannerIdle } from './harness/planner-store.mjs';
import { lastToast } from './harness/toasts.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));

const expectEqual = (actual, expected, what) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};

const saved = {
  ok: true,
  value: { descriptor: { ref: '0123456789abcdef0123456789abcdef', displayName: 'Quillabrandt.pdf', size: 1, digest: null, modifiedAt: null, kind: 'pdf' }, delivery: 'durable' },
};
const hostAnswering = (fileExport) => (page) =>
  installFakeHostInto(page, { answers: { file_export: fileExport, host_respond_close: { ok: true, value: null } } });

// The report fonts under the paths the documents fetch them from.
const addFonts = async (dist) => {
  mkdirSync(path.join(dist, 'fonts'), { recursive: true });
  for (const { fileName, source } of await buildBundledFiles()) {
    if (fileName.startsWith('fonts/')) copyFileSync(source, path.join(dist, fileName));
  }
};

await runPlannerSuite('export menu', wasmDir, async ({ checks, open: openPlanner }) => {
  const open = async (page) => {
    await openPlanner(page);
    // The automatic first calculation gives the current plan the PDFs need.
    await plannerIdle(page, { plan: 'harness' });
  };
  const idle = (page) =>
    page.waitForFunction(() => !window.__planner.getState().exports.exporting, undefined, { timeout: 60000 });
  const exportFrames = async (page) => (await hostCalls(page)).filter((call) => call.command === 'file_export');

  await checks.check('the loading plan goes through file_export and the toast says "PDF saved."', hostAnswering(saved), async (page) => {
    await open(page);
    await page.getByTestId('export-button').click();
    await page.waitForSelector('[data-testid="export-menu"]');
    await page.screenshot({ path: path.join(outDir, 'exports-menu.png') });
    await page.getByTestId('export-planPdf').click();
    // The entry closes the menu as it starts.
    await page.waitForSelector('[data-testid="export-menu"]', { state: 'detached' });
    await lastToast(page, 'PDF saved.');
    await idle(page);
    expectEqual((await exportFrames(page)).length, 1, 'exports');
    const file = await page.evaluate(() => {
      const frame = window.__fakeHost.frames.find((entry) => entry.command === 'file_export').body;
      const length = new DataView(frame.buffer, frame.byteOffset).getUint32(0, true);
      const decode = (bytes) => new TextDecoder().decode(bytes);
      return { header: JSON.parse(decode(frame.subarray(4, 4 + length))), start: decode(frame.subarray(4 + length, 4 + length + 5)) };
    });
    expectEqual(file.header.content, { kind: 'bytes', mediaType: 'application/pdf' }, 'content');
    if (!file.header.suggestedName.endsWith('.pdf')) throw new Error(`suggested name ${file.header.suggestedName}`);
    expectEqual(file.start, '%PDF-', 'document');
    expectEqual(await page.textContent('[data-testid="export-button"]'), 'Export', 'button after the export');
  });

  await checks.check('a cancelled save of the instructions shows no toast and leaves the workspace unchanged', hostAnswering({ ok: false, cancelled: true }), async (page) => {
    await open(page);
    // The first calculation's own toast goes first, so only the export could show one.
    await page.evaluate(() => window.__planner.getState().dismissToast());
    const before = await page.evaluate(() => JSON.stringify(window.__planner.getState().workspace));
    await page.getByTestId('export-button').click();
    await page.getByTestId('export-instructionsPdf').click();
    await page.waitForFunction(() => window.__fakeHost.frames.some((entry) => entry.command === 'file_export'), undefined, { timeout: 60000 });
    await idle(page);
    expectEqual(await page.evaluate(() => document.querySelector('[data-testid="toast"]')?.textContent ?? null), null, 'toast');
    expectEqual(await page.evaluate(() => JSON.stringify(window.__planner.getState().workspace)) === before, true, 'workspace unchanged');
    expectEqual(await page.textContent('[data-testid="export-button"]'), 'Export', 'button after the cancel');
  });
}, { addFiles: addFonts });
