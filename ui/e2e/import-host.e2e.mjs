// The AI document import in the real program under Xvfb, driven through
// WebKitWebDriver with real input, against the fake model service on
// loopback: a small PDF packing list made at test time is read on the
// device, sent once after the confirmation, its quotes verified, reviewed,
// approved, applied through the planner's write path and calculated. A
// screenshot of the review is kept.
// Usage: node import-host.e2e.mjs <quillabrandt-e2e> <fake_services> <output dir>
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { CheckList, withHostSession } from './host-session.mjs';
import { waitUntil } from './host-window.mjs';

const [e2eBinary, fakeServices, outDir] = process.argv.slice(2);
const checks = new CheckList('AI document import in the real host');
const key = 'sk-or-v1-e2eDocumentImportKey0QRST';
const require = createRequire(import.meta.url);
const { PDFDocument, StandardFonts } = require('pdf-lib');

const MODELS = {
  data: [
    {
      id: 'fake/model-a',
      name: 'Model A',
      context_length: 200000,
      supported_parameters: ['structured_outputs', 'temperature'],
      architecture: { input_modalities: ['text'], output_modalities: ['text'] },
      pricing: { prompt: '0.000001', completion: '0.000002', request: '0' },
    },
  ],
};
const LINES = ['Packing list 2026-117', 'Item: Crate', 'Size: 60 x 40 x 40 cm', 'Quantity: 3 pcs', 'Weight: 12 kg each'];
const source = (field, quote) => ({ field, page: 1, quote });
const REPLY = {
  summary: 'One row of crates.',
  drafts: [
    {
      name: 'Crate',
      length: 60,
      width: 40,
      height: 40,
      quantity: 3,
      weight: 12,
      shape: 'box',
      upright: null,
      stackable: null,
      floorOnly: null,
      note: '',
      sources: [
        source('name', 'Crate'),
        source('length', '60 x 40 x 40 cm'),
        source('width', '60 x 40 x 40 cm'),
        source('height', '60 x 40 x 40 cm'),
        source('quantity', '3 pcs'),
        // Written with two spaces: quotes are compared with white space collapsed.
        source('weight', '12  kg each'),
      ],
    },
  ],
};
const CHAT = { choices: [{ finish_reason: 'stop', message: { content: JSON.stringify(REPLY) } }], usage: { cost: 0.0017 } };

async function packingListPdf() {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  const page = pdf.addPage([595, 842]);
  LINES.forEach((line, index) => page.drawText(line, { x: 50, y: 780 - index * 24, size: 14, font }));
  return pdf.save();
}

const work = mkdtempSync(path.join(os.tmpdir(), 'qb-import-e2e-'));
const servicesFile = path.join(work, 'services.json');
const pdfFile = path.join(work, 'packing-list.pdf');
writeFileSync(pdfFile, await packingListPdf());
const fakes = spawn(fakeServices, [servicesFile, `--accept-key=${key}`], { stdio: ['pipe', 'inherit', 'inherit'] });
try {
  await waitUntil('the fake services to start', () => existsSync(servicesFile));
  const control = JSON.parse(readFileSync(servicesFile, 'utf8')).cloudControl;
  const script = (route, body) => fetch(`${control}/model?route=${route}`, { method: 'POST', body: JSON.stringify(body) });
  await script('models', MODELS);
  await script('chat', CHAT);

  await withHostSession(e2eBinary, checks, async (session) => {
    const clickOn = async (selector) => {
      const element = await session.waitForElement(selector);
      await session.execute(`document.querySelector(${JSON.stringify(selector)}).scrollIntoView({ block: 'center' })`);
      await session.pointerClick(element);
      return element;
    };
    const clickButton = async (label) => {
      await session.waitFor(`the button "${label}"`, `return [...document.querySelectorAll('button')].some((b) => b.textContent === ${JSON.stringify(label)}) || null`);
      const found = await session.call('POST', '/element', { using: 'xpath', value: `//button[normalize-space()=${JSON.stringify(label)}]` });
      await session.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent === ${JSON.stringify(label)}).scrollIntoView({ block: 'center' })`);
      await session.pointerClick(Object.values(found)[0]);
    };
    const text = (selector) => session.execute(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);

    await checks.check('a key for the session through the personal AI panel', async () => {
      const ready = await session.waitFor(
        'the planner',
        `if (document.querySelector('.fatal')) return 'fatal';
         return document.querySelector('[data-testid="planner"]')?.dataset.state === 'ready' ? 'ready' : null;`,
      );
      if (ready !== 'ready') throw new Error('the planner did not start');
      await clickOn('[data-testid="experience-switch"] button:nth-child(2)');
      await session.waitForElement('[data-testid="planner"][data-experience="full"]');
      await clickOn('[data-testid="personal-ai"]');
      const field = await clickOn('#ai-key-field');
      await session.sendKeys(field, key);
      await clickOn('.ai-key-panel form button[type="submit"]');
      // The panel chooses the listed model and keeps it in the settings the import starts from.
      await session.waitFor('the model bar', `return document.querySelector('.ai-panel__model-bar span')?.textContent === 'Model A'`);
      await clickOn('[data-testid="personal-ai"]');
      await session.waitFor('the panel to close', `return document.querySelector('[data-testid="personal-ai-panel"]') === null`);
    });

    await checks.check('the table import opens "Recognize a packing list"; the PDF is read on the device', async () => {
      await clickOn('#planner-tab-cargo');
      await clickButton('Import');
      await clickButton('Import a document, text or draft');
      await session.waitForElement('[data-testid="import-dialog"]');
      const input = await session.call('POST', '/element', { using: 'css selector', value: '[data-testid="import-document-file"]' });
      await session.call('POST', `/element/${Object.values(input)[0]}/value`, { text: pdfFile });
      const line = await session.waitFor('the document line', `return document.querySelector('[data-testid="import-document"]')?.textContent || document.querySelector('[data-testid="import-error"]')?.textContent || null`);
      if (line !== 'packing-list.pdf · Pages: 1 · Images for AI: 0') throw new Error(`document line ${JSON.stringify(line)}`);
    });

    await checks.check('the estimate is shown; the confirmation sends once and the verified rows come to the review', async () => {
      const estimate = await session.waitFor('the estimate', `return document.querySelector('[data-testid="import-estimate"]')?.textContent || null`);
      if (!/^Estimated up to \$0\.0\d+\. Your OpenRouter account pays the cost\.$/.test(estimate)) throw new Error(`estimate ${JSON.stringify(estimate)}`);
      await clickOn('[data-testid="import-confirm"]');
      const outcome = await session.waitFor(
        'the review',
        `if (document.querySelector('[data-testid="import-review"]')) return 'review';
         return document.querySelector('[data-testid="import-error"]')?.textContent || null;`,
        60000,
      );
      if (outcome !== 'review') throw new Error(`recognition: ${outcome}`);
      const values = await session.execute(`const row = document.querySelector('[data-testid="import-row"]');
        return ['name', 'length', 'width', 'height', 'weight', 'quantity'].map((field) => row.querySelector('[name="row-1-' + field + '"]').value);`);
      if (JSON.stringify(values) !== JSON.stringify(['Crate', '60', '40', '40', '12', '3'])) throw new Error(`row ${JSON.stringify(values)}`);
      const cost = await text('[data-testid="import-cost"]');
      if (cost !== 'Confirmed cost: $0.0017') throw new Error(`cost ${JSON.stringify(cost)}`);
      // Every quote was found in the page: none asks to be checked against a scan.
      const sources = await session.execute(`return [...document.querySelectorAll('.import-review__sources li')].map((li) => li.textContent)`);
      if (sources.length !== 6 || sources.some((line) => line.includes('Check against the scan'))) throw new Error(`sources ${JSON.stringify(sources)}`);
      await session.execute(`document.querySelector('[data-testid="import-review"]').scrollIntoView({ block: 'start' })`);
      writeFileSync(path.join(outDir, 'import-host-review.png'), await session.screenshot());
    });

    await checks.check('the approved row is applied through the write path and the load is calculated', async () => {
      await clickOn('[data-testid="import-approve"]');
      await session.waitFor('the approval', `return document.querySelector('[data-testid="import-review"]')?.dataset.approved === 'true' || null`);
      await clickOn('[data-testid="import-apply"]');
      await session.waitFor('the dialog to close', `return document.querySelector('[data-testid="import-dialog"]') === null`);
      await session.waitFor('the plan', `return document.querySelector('[data-testid="calculate"]')?.textContent === 'Recalculate'`, 60000);
      const names = await session.execute(`return [...document.querySelectorAll('[data-testid="cargo-row"]')].map((row) => row.textContent)`);
      if (!names.some((name) => name.includes('Crate'))) throw new Error(`cargo list ${JSON.stringify(names)}`);
    });

    await checks.check('the fake saw nothing it refuses', async () => {
      const violations = await (await fetch(`${control}/violations`)).json();
      if (violations.length > 0) throw new Error(JSON.stringify(violations));
    });
  }, [`--test-services=${servicesFile}`]);
} finally {
  fakes.stdin.end();
  fakes.kill();
}

checks.finish();
