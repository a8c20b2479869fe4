// Documents read for the AI import in Debian's Chromium under the release
// security policy: a test page (import-extract-harness/) built from the
// interface's own modules reads PDFs made here with pdf-lib, a hand-written
// PDF whose font tries to run script, and images drawn in the page.
// The PDF reader must load lazily, run in its own worker from the page's
// origin and evaluate no code.
// Usage: node import-extract.e2e.mjs <wasm dir> <output dir>
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage, serveStatic } from './harness/test-page.mjs';
import { BrowserChecks, launchChromium } from './harness/browser.mjs';
import { PLANNER_PAGE_POLICY } from './harness/policy.mjs';
import { craftedFontPdf, LONG_LINE, pdfOf, turnedJpeg } from './import-extract-fixtures.mjs';

const [wasmDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const here = path.dirname(fileURLToPath(import.meta.url));

const SPLIT_SCAN = 'Разделите скан: за один импорт поддерживается до 6 изображений.';
const SPLIT_PDF = 'Разделите PDF: за один импорт поддерживается до 20 страниц.';
const TOO_MUCH_TEXT = 'Разделите документ: в нём слишком много текста.';

const expectEqual = (actual, expected, what) => {
  const a = JSON.stringify(actual);
  const b = JSON.stringify(expected);
  if (a !== b) throw new Error(`${what}: ${a}, expected ${b}`);
};

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-import-extract-harness-'));
let server;
let browser;
let checks;
try {
  await buildTestPage(path.join(here, 'import-extract-harness'), dist, { alias: { '@engine-wasm': wasmDir } });
  server = await serveStatic(dist, PLANNER_PAGE_POLICY);
  const address = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchChromium();
  checks = new BrowserChecks('import-extract', browser);
  const none = async () => {};
  const open = async (page) => {
    const response = await page.goto(address);
    if (response.headers()['content-security-policy'] !== PLANNER_PAGE_POLICY) throw new Error('the page is not served under the release policy');
    await page.waitForSelector('#ready[data-state="ready"]', { state: 'attached' });
  };
  const extract = (page, name, bytes, scans = false) =>
    page.evaluate(([n, b, s]) => window.extract(n, b, s), [name, bytes.toString('base64'), scans]);
  const files = (page) => page.evaluate(() => window.loadedFiles());
  const images = (answer) => answer.pages.filter((p) => p.image !== null).map((p) => p.page);

  await checks.check('a text PDF is read page by page, with its reader and worker loaded only then', none, async (page) => {
    await open(page);
    if ((await files(page)).some((name) => name.startsWith('pdf-'))) throw new Error('the PDF reader loaded before any PDF was read');
    const answer = await extract(page, 'list.pdf', await pdfOf([[LONG_LINE, 'Crate C-7, 60 x 40 x 40 cm, 10 pcs'], ['Total: 12 packages, 600 kg gross']]));
    expectEqual(answer, {
      state: 'document',
      name: 'list.pdf',
      kind: 'pdf',
      pages: [
        { page: 1, text: `${LONG_LINE}\nCrate C-7, 60 x 40 x 40 cm, 10 pcs`, image: null },
        { page: 2, text: 'Total: 12 packages, 600 kg gross', image: null },
      ],
    }, 'document');
    const loaded = await files(page);
    if (!loaded.some((name) => /^pdf-reader-.*\.js$/.test(name))) throw new Error(`no reader chunk among ${loaded}`);
    if (!loaded.some((name) => /^pdf-worker-.*\.js$/.test(name))) throw new Error(`no worker from the page's origin among ${loaded}`);
  });

  await checks.check('without "as scans" only pages of under 30 characters are rendered, at most 1,280 px, on white', none, async (page) => {
    await open(page);
    const answer = await extract(page, 'mixed.pdf', await pdfOf([[LONG_LINE], ['Crate 60 x 40 x 40'], []]));
    expectEqual(images(answer), [2, 3], 'rendered pages');
    const image = answer.pages[1].image;
    // An A4 page at the largest scale that keeps it within 1,280 px.
    expectEqual([image.width, image.height], [905, 1280], 'image size');
    expectEqual(answer.pages[1].text, 'Crate 60 x 40 x 40', 'text kept beside the image');
    if (image.corner.some((channel) => channel < 250)) throw new Error(`corner ${image.corner} is not white`);
    // The document's font is not embedded: the reader drew it from the font bundled with the app.
    const loaded = await files(page);
    if (!loaded.some((name) => /^LiberationSans-Regular-.*\.ttf$/.test(name))) throw new Error(`no bundled font among ${loaded}`);
  });

  await checks.check('a seventh short page is refused', none, async (page) => {
    await open(page);
    const sixShort = await extract(page, 'six.pdf', await pdfOf([[LONG_LINE], ...Array.from({ length: 6 }, (_, i) => [`Box ${i + 1}`])]));
    expectEqual(images(sixShort), [2, 3, 4, 5, 6, 7], 'six short pages rendered');
    const sevenShort = await extract(page, 'seven.pdf', await pdfOf(Array.from({ length: 7 }, (_, i) => [`Box ${i + 1}`])));
    expectEqual(sevenShort, { state: 'refused', message: SPLIT_SCAN }, 'seven short pages');
  });

  await checks.check('"as scans" renders every page, and refuses a 7-page scan before reading any page', none, async (page) => {
    await open(page);
    const scanned = await extract(page, 'scan.pdf', await pdfOf([[LONG_LINE], [LONG_LINE]]), true);
    expectEqual(images(scanned), [1, 2], 'pages rendered as scans');
    // A first page of more than 100,000 characters is refused once it is read; a 7-page scan before that.
    const crowded = (count) => pdfOf([Array.from({ length: 501 }, () => 'x'.repeat(200)), ...Array.from({ length: count - 1 }, () => ['Box'])], 1);
    expectEqual(await extract(page, 'crowded.pdf', await crowded(2), true), { state: 'refused', message: TOO_MUCH_TEXT }, 'two crowded pages');
    expectEqual(await extract(page, 'scan7.pdf', await crowded(7), true), { state: 'refused', message: SPLIT_SCAN }, 'seven-page scan');
  });

  await checks.check('a PDF read given up while its reader works stops with the abort', none, async (page) => {
    await open(page);
    const bytes = await pdfOf(Array.from({ length: 6 }, () => [LONG_LINE])).then((b) => b.toString('base64'));
    const answer = await page.evaluate((b) => window.extractGivenUpAtWorker('scan.pdf', b, true), bytes);
    expectEqual(answer.state, 'aborted', `answer ${JSON.stringify(answer).slice(0, 200)}`);
  });

  await checks.check('a PDF of 21 pages is refused', none, async (page) => {
    await open(page);
    expectEqual(await extract(page, 'long.pdf', await pdfOf(Array.from({ length: 21 }, () => [LONG_LINE]))), { state: 'refused', message: SPLIT_PDF }, 'answer');
  });

  await checks.check('a PDF whose font tries to run script gives its text and runs nothing', none, async (page) => {
    await open(page);
    const answer = await extract(page, 'crafted.pdf', craftedFontPdf());
    expectEqual([answer.state, answer.pages?.[0]?.text], ['document', 'Crate 120x80'], 'text');
    // The text is short, so the page was also drawn with the crafted font.
    if (answer.pages[0].image === null) throw new Error('the page was not rendered');
    const ran = await page.evaluate(() => window.__qbScriptRan ?? null);
    if (ran !== null) throw new Error(`script ran from the PDF: ${ran}`);
  });

  await checks.check('an image is read with its own orientation, scaled to 1,280 px and drawn on white', none, async (page) => {
    await open(page);
    const wide = Buffer.from(await page.evaluate(() => window.canvasImage('image/png', 3000, 2000, null)), 'base64');
    const answer = await extract(page, 'photo.png', wide);
    expectEqual([answer.kind, answer.pages.length, answer.pages[0].text], ['image', 1, ''], 'document');
    const image = answer.pages[0].image;
    expectEqual([image.width, image.height], [1280, 853], 'scaled size');
    if (image.corner.some((channel) => channel < 250)) throw new Error(`transparent corner ${image.corner} is not white`);
    if (!(image.centre[0] > 200 && image.centre[1] < 60)) throw new Error(`centre ${image.centre} is not red`);
    const jpeg = Buffer.from(await page.evaluate(() => window.canvasImage('image/jpeg', 200, 100, '#ffffff')), 'base64');
    const turned = (await extract(page, 'turned.jpg', turnedJpeg(jpeg))).pages[0].image;
    expectEqual([turned.width, turned.height], [100, 200], 'turned size');
  });
} catch (error) {
  (checks ?? new BrowserChecks('import-extract', null)).fail('import-extract suite', error);
} finally {
  await browser?.close();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
process.exit(checks?.finish() ? 0 : 1);
