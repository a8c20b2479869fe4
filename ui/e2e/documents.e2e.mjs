// Plan documents in Debian's Chromium under the program's security policy:
// the pallet diagram through the page's canvas, the pallet labels and the
// loading plan through a scripted host's export command, the loader
// instructions and a loading confirmation built in the page, all read back
// with pdftotext.
// Usage: node documents.e2e.mjs <wasm build dir> <output dir>
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildBundledFiles } from '../tools/assets/build.mjs';
import { BrowserChecks, launchChromium } from './harness/browser.mjs';
import { installFakeHostInto } from './harness/fake-host.mjs';
import { buildTestPage, serveStatic } from './harness/test-page.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const here = path.dirname(fileURLToPath(import.meta.url));
// The host's release policy (native/src/config/security_policy.cpp).
const POLICY =
  "default-src 'self'; base-uri 'none'; object-src 'none'; frame-ancestors 'none'; script-src 'self' 'wasm-unsafe-eval'; " +
  "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; worker-src 'self' blob:; " +
  "frame-src 'self' blob:; form-action 'none'";

const expectEqual = (actual, expected, what) => {
  const a = JSON.stringify(actual);
  const b = JSON.stringify(expected);
  if (a !== b) throw new Error(`${what}: ${a}, expected ${b}`);
};

const saved = (displayName) => ({
  ok: true,
  value: {
    descriptor: { ref: '0123456789abcdef0123456789abcdef', displayName, size: 1, digest: '0'.repeat(64), modifiedAt: null, kind: 'pdf' },
    delivery: 'durable',
  },
});

// The export frame: a 4-byte little-endian header length, the JSON header, the file.
function splitFrame(bytes) {
  const length = bytes.readUInt32LE(0);
  return { header: JSON.parse(bytes.subarray(4, 4 + length).toString('utf8')), payload: bytes.subarray(4 + length) };
}

function pdfText(bytes, name) {
  const dir = path.join(outDir, 'documents');
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name);
  writeFileSync(file, bytes);
  return execFileSync('pdftotext', ['-enc', 'UTF-8', file, '-'], { encoding: 'utf8' });
}

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-documents-harness-'));
let server;
let browser;
let checks;
try {
  await buildTestPage(path.join(here, 'documents-harness'), dist, { alias: { '@engine-wasm': wasmDir } });
  // The report fonts under the paths the interface fetches them from.
  mkdirSync(path.join(dist, 'fonts'), { recursive: true });
  for (const { fileName, source } of await buildBundledFiles()) {
    if (fileName.startsWith('fonts/')) copyFileSync(source, path.join(dist, fileName));
  }
  server = await serveStatic(dist, POLICY);
  const address = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchChromium();
  checks = new BrowserChecks('documents', browser);
  const open = async (page) => {
    await page.goto(address);
    await page.waitForSelector('[data-testid="documents"]:not([data-state="loading"])', { state: 'attached' });
    const state = await page.getAttribute('[data-testid="documents"]', 'data-state');
    if (state !== 'ready') throw new Error(`harness: ${await page.textContent('[data-testid="documents"]')}`);
  };

  await checks.check(
    'a pallet diagram becomes a PNG of twice its size through the canvas',
    (page) => installFakeHostInto(page),
    async (page) => {
      await open(page);
      const png = await page.evaluate(() => window.qb.rasterizePallet());
      expectEqual(png, { prefix: 'data:image/png;base64,', width: 2400, height: 800 }, 'rasterised diagram');
    },
  );

  for (const [document, file, language, name, expected] of [
    ['exportLabels', 'E2E-7-pallet-labels.pdf', 'en', 'Pallet delivery', ['Pallet contents · pallet 1', 'Pallet 1', 'Pallet 2', 'Pallet delivery', 'E2E-7 · Vehicle 1 · loading step 1', 'Quillabrandt · E2E-7']],
    ['exportLabels', 'E2E-7-pallet-labels.pdf', 'zh-CN', '上海托盘项目', ['托盘内容 · 托盘 1', '托盘 2', '上海托盘项目', 'E2E-7 · 车辆 1 · 装载步骤 1', 'Quillabrandt · E2E-7']],
    ['exportPlan', 'E2E-7-loading-plan.pdf', 'en', 'Pallet delivery', ['Quillabrandt / Loading plan', 'Pallet delivery', 'Transport 1 · Trailer', 'Loading order · vehicle 1', 'Quality and loading conditions', 'Pallet contents · pallet 2']],
    ['exportPlan', 'E2E-7-loading-plan.pdf', 'zh-CN', '上海托盘项目', ['Quillabrandt / 装载方案', '上海托盘项目', '装载顺序 · 车辆 1', '质量和装载条件', '托盘内容 · 托盘 2']],
  ]) {
    await checks.check(
      `${file} in ${language} goes through the export command and reads back`,
      (page) => installFakeHostInto(page, { answers: { file_export: saved(file) } }),
      async (page) => {
        await open(page);
        const result = await page.evaluate(([d, l, n]) => window.qb[d](l, n), [document, language, name]);
        expectEqual(result, { status: 'saved', displayName: file }, 'outcome');
        const frames = await page.evaluate(() =>
          window.__fakeHost.frames.map(({ command, body }) => {
            let binary = '';
            for (let i = 0; i < body.length; i += 8192) binary += String.fromCharCode(...body.subarray(i, i + 8192));
            return { command, base64: btoa(binary) };
          }),
        );
        expectEqual(frames.map((f) => f.command), ['file_export'], 'framed commands');
        const { header, payload } = splitFrame(Buffer.from(frames[0].base64, 'base64'));
        expectEqual(header, { suggestedName: file, content: { kind: 'bytes', mediaType: 'application/pdf' } }, 'header');
        expectEqual(payload.subarray(0, 5).toString('latin1'), '%PDF-', 'signature');
        const text = pdfText(payload, `${language}-${file}`);
        for (const line of expected) if (!text.includes(line)) throw new Error(`${language}: "${line}" missing from:\n${text}`);
      },
    );
  }
  for (const [count, secondary, expected] of [
    [2500, undefined, ['Loading instructions', 'Repeated units in this stage are grouped into rows.', 'Vehicle 10 · stage 1 of', 'After loading']],
    [30, 'de', ['Loading instructions\nBeladeanweisung', 'Vehicle 1 · stage 1 of 5\nFahrzeug 1 · Schritt 1 von 5', 'Step 1 · item 1 · unit 1', 'Schritt 1 · Position 1 · Einheit 1']],
  ]) {
    await checks.check(
      `loader instructions of ${count} units${secondary ? ` in two languages (${secondary})` : ''} build in the page and read back`,
      (page) => installFakeHostInto(page),
      async (page) => {
        await open(page);
        const result = await page.evaluate(([c, s]) => window.qb.instructionsPdf(c, s), [count, secondary]);
        expectEqual(result.outcome, { status: 'saved', displayName: 'E2E-INS-loading-instructions.pdf' }, 'outcome');
        const total = result.progress[0][1];
        expectEqual(result.progress, Array.from({ length: total + 1 }, (_, i) => [i, total]), 'progress calls');
        const text = pdfText(Buffer.from(result.pdf, 'base64'), `instructions-${count}.pdf`);
        const code = text.match(/E2E-INS · Plan ([0-9A-F]{12})/)?.[1];
        if (!code) throw new Error(`no plan code in:\n${text.slice(0, 2000)}`);
        const pages = text.split('\f').filter((p) => p.trim() !== '');
        for (const [index, body] of pages.entries()) if (!body.includes(`Plan ${code}`)) throw new Error(`page ${index + 1} lacks the plan code`);
        for (const line of expected) if (!text.includes(line)) throw new Error(`"${line}" missing from:\n${text.slice(0, 3000)}`);
        console.log(`  ${count} units: ${total} stages, ${pages.length} pages in ${result.milliseconds} ms; longest stall of a 10 ms timer ${result.longestStall} ms`);
      },
    );
  }
  await checks.check(
    'a loading confirmation from a fake loading port embeds its photo through the canvas and reads back',
    (page) => installFakeHostInto(page),
    async (page) => {
      await open(page);
      const result = await page.evaluate(() => window.qb.confirmationPdf());
      expectEqual([result.outcome, result.progress], [{ status: 'saved', displayName: 'E2E-INS-loading-confirmation.pdf' }, [1]], 'outcome and progress');
      const file = Buffer.from(result.pdf, 'base64');
      const text = pdfText(file, 'loading-confirmation.pdf');
      for (const line of ['Loading confirmation', 'Recorded loaded units: 1 of 3', 'Interim log: loading is not yet complete.', 'Event 2 · Carton 60 · unit 2 · Problem', 'Corner dented', 'Photo: 3b241101-e2bb-4255-8caf-4136c566a962']) {
        if (!text.includes(line)) throw new Error(`"${line}" missing from:\n${text}`);
      }
      const images = execFileSync('pdfimages', ['-list', path.join(outDir, 'documents', 'loading-confirmation.pdf')], { encoding: 'utf8' });
      if (!/\b640\s+400\b.*\bjpeg\b/.test(images)) throw new Error(`no 640 × 400 JPEG among:\n${images}`);
    },
  );
} catch (error) {
  if (!checks) throw error;
  checks.fail('documents harness', error);
} finally {
  await browser?.close();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
if (!checks?.finish()) process.exitCode = 1;
