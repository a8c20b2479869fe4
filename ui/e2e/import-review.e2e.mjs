// The import dialog and its review screen in Debian's Chromium, on its test
// page (import-review-harness/): the real dialog, catalogue matching,
// preview and approval against a scripted model service and apply, under
// the release security policy, with real clicks and typing.
// Usage: node import-review.e2e.mjs <wasm dir> <output dir>
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage, serveStatic } from './harness/test-page.mjs';
import { BrowserChecks, launchChromium } from './harness/browser.mjs';
import { DEADLINE_MS } from './harness/wait.mjs';
import { RELEASE_POLICY } from './cargo-files-fixtures.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const here = path.dirname(fileURLToPath(import.meta.url));

const expectEqual = (actual, expected, what) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};

const CHOOSE = 'Choose a catalog item or a new item.';
const STALE = 'The project or catalog has changed. Review the import again.';

const length = (value, unit = 'cm') => ({ value, unit });
const item = (extra) => ({
  itemId: null,
  name: 'Item',
  length: length(60),
  width: length(40),
  height: length(40),
  quantity: 1,
  weight: { value: 10, unit: 'kg' },
  maxTopLoad: null,
  shape: 'box',
  upright: true,
  stackable: true,
  floorOnly: false,
  note: '',
  codes: [],
  evidence: [],
  suggestions: [],
  questions: [],
  ...extra,
});
const draftFile = (items) =>
  JSON.stringify({
    format: 'quillabrandt-agent-proposal',
    schemaVersion: 1,
    producedAt: null,
    producer: { name: 'Local MCP', version: null },
    source: { kind: 'agent', name: null, language: null, digest: null },
    items,
    notes: [],
    shipment: null,
  });

// One row per case the review must show: a rotated footprint with its code,
// a stacking conflict, two packages with one code, and a row in inches.
const REVIEW_DRAFT = draftFile([
  item({ name: 'Pump unit', length: length(120), width: length(80), height: length(100), quantity: 2, weight: { value: 250, unit: 'kg' }, codes: [{ scheme: 'sku', value: 'PU-1' }] }),
  item({ name: 'Crate', codes: [{ scheme: 'sku', value: 'CR-1' }] }),
  item({ name: 'Drum', shape: 'cylinder', length: length(60), width: null, height: length(90), weight: { value: 30, unit: 'kg' }, stackable: true, codes: [{ scheme: 'sku', value: 'DR-1' }] }),
  item({ name: 'Spare parts', length: length(10, 'in'), width: length(40), height: length(40), quantity: 5 }),
]);

const REPLY = {
  summary: 'One crate row.',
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
        { field: 'name', page: 1, quote: 'Crate' },
        { field: 'length', page: 1, quote: '60 x 40 x 40' },
        { field: 'width', page: 1, quote: '60 x 40 x 40' },
        { field: 'height', page: 1, quote: '60 x 40 x 40' },
        { field: 'quantity', page: 1, quote: '3 pcs' },
        { field: 'weight', page: 1, quote: '12  kg' },
      ],
    },
  ],
};

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-import-review-'));
let server;
let browser;
let checks;
try {
  await buildTestPage(path.join(here, 'import-review-harness'), dist, { alias: { '@engine-wasm': wasmDir } });
  server = await serveStatic(dist, RELEASE_POLICY);
  const address = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchChromium();
  checks = new BrowserChecks('import review', browser);
  const none = async () => {};
  const DEADLINE = { timeout: DEADLINE_MS };

  const open = async (page) => {
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(address);
    await page.waitForSelector('body[data-ready="true"] [data-testid="import-dialog"]', DEADLINE);
  };
  const loadDraft = async (page, text) => {
    await page.getByLabel('Quillabrandt draft (.json)').check();
    await page.getByTestId('import-draft-file').setInputFiles({ name: 'Quillabrandt-draft.json', mimeType: 'application/json', buffer: Buffer.from(text) });
  };
  const row = (page, index) => page.locator(`[data-testid="import-row"][data-key="row-${index}"]`);
  const candidate = (page, index, id) => row(page, index).locator(`[data-package="${id}"]`);
  const radio = (page, index, id) => candidate(page, index, id).locator('input[type="radio"]');
  const approve = (page) => page.getByTestId('import-approve');
  const apply = (page) => page.getByTestId('import-apply');
  const waitApproved = (page, approved) => page.waitForSelector(`[data-testid="import-review"][data-approved="${approved}"]`, DEADLINE);

  await checks.check('the review shows an exact rotated match chosen, a safety conflict that cannot be chosen, two code matches left open, inches converted', none, async (page) => {
    await open(page);
    await loadDraft(page, REVIEW_DRAFT);
    await page.getByTestId('import-review').waitFor(DEADLINE);

    // 120 × 80 against the saved 80 × 120 with the same code: exact, taken, no difference listed.
    expectEqual(await radio(page, 1, 'c-pump').isChecked(), true, 'the exact match is chosen');
    expectEqual(await candidate(page, 1, 'c-pump').locator('li').count(), 0, 'differences of the rotated match');
    expectEqual(await row(page, 1).locator('.import-review__match').textContent(), 'A catalog item was found by its code. Check the choice.', 'match message');

    // A saved crate that must not be stacked against a row that says it may be.
    expectEqual(await radio(page, 2, 'c-crate').isDisabled(), true, 'the conflicting package is disabled');
    const label = await candidate(page, 2, 'c-crate').locator('label').textContent();
    if (!label.includes('values differ, cannot be chosen')) throw new Error(`label ${JSON.stringify(label)}`);
    const lines = await candidate(page, 2, 'c-crate').locator('li').allTextContents();
    if (!lines.includes('Can place on top: in the draft Yes · in the catalog No')) throw new Error(`differences ${JSON.stringify(lines)}`);
    expectEqual(await row(page, 2).locator('.import-review__blocked li').allTextContents(), [CHOOSE], 'the crate row waits for a choice');

    // Two saved packages with the row's code: neither is taken for the user.
    expectEqual(await radio(page, 3, 'c-drum-a').isChecked(), false, 'first drum chosen');
    expectEqual(await radio(page, 3, 'c-drum-b').isChecked(), false, 'second drum chosen');
    expectEqual(await row(page, 3).locator('.import-review__blocked li').allTextContents(), [CHOOSE], 'the drum row waits for a choice');

    // 10 in is 25.4 cm, said so under the row.
    expectEqual(await row(page, 4).locator('input[name="row-4-length"]').inputValue(), '25.4', 'converted length');
    const notes = await row(page, 4).getByTestId('import-notes').locator('li').allTextContents();
    if (!notes.includes('Source units: in, kg. Values were converted.')) throw new Error(`notes ${JSON.stringify(notes)}`);
    expectEqual(await approve(page).isDisabled(), true, 'approval while rows block');
    expectEqual(await apply(page).isDisabled(), true, 'apply while rows block');
    await page.screenshot({ path: path.join(outDir, 'import-review.png'), fullPage: true });
  });

  await checks.check('an approval ends with any edit; a lower-case SKU is stored in upper case; the approved rows reach onApply', none, async (page) => {
    await open(page);
    await loadDraft(page, REVIEW_DRAFT);
    await page.getByTestId('import-review').waitFor(DEADLINE);
    await radio(page, 2, 'new').check();
    await radio(page, 3, 'c-drum-a').check();
    const skuField = row(page, 4).locator('input[name="row-4-sku"]');
    await skuField.fill('ab-9  x');
    await skuField.blur();
    expectEqual(await skuField.inputValue(), 'AB-9 X', 'the SKU as stored');
    await approve(page).check();
    await waitApproved(page, true);
    expectEqual(await apply(page).isEnabled(), true, 'apply after the approval');

    await row(page, 1).locator('input[name="row-1-quantity"]').fill('3');
    await waitApproved(page, false);
    expectEqual(await approve(page).isChecked(), false, 'the box after an edit');
    expectEqual(await apply(page).isDisabled(), true, 'apply after an edit');

    await approve(page).check();
    await waitApproved(page, true);
    await apply(page).click();
    await page.getByTestId('closed').waitFor(DEADLINE);
    const applies = await page.evaluate(() => window.__import.applies);
    expectEqual(applies.length, 1, 'applies');
    expectEqual(applies[0].rows, 4, 'rows applied');
    expectEqual(applies[0].codes[3], [{ scheme: 'sku', value: 'AB-9 X' }], 'codes of the edited row');
  });

  await checks.check('a catalogue saved elsewhere after the approval makes the review stale: nothing applies until it is checked again', none, async (page) => {
    await open(page);
    await loadDraft(page, draftFile([item({ name: 'Pallet frame' })]));
    await page.getByTestId('import-review').waitFor(DEADLINE);
    await approve(page).check();
    await waitApproved(page, true);
    await page.evaluate(() => window.__import.addCatalogEntry());
    await page.getByTestId('import-stale').waitFor(DEADLINE);
    expectEqual(await page.getByTestId('import-stale').locator('span').textContent(), STALE, 'stale alert');
    expectEqual(await apply(page).isDisabled(), true, 'apply while stale');
    expectEqual(await approve(page).isDisabled(), true, 'approval while stale');
    expectEqual(await page.evaluate(() => window.__import.applies.length), 0, 'applies while stale');

    await page.getByRole('button', { name: 'Check against current data' }).click();
    await page.getByTestId('import-stale').waitFor({ state: 'detached', ...DEADLINE });
    await approve(page).check();
    await waitApproved(page, true);
    await apply(page).click();
    await page.getByTestId('closed').waitFor(DEADLINE);
  });

  await checks.check('a draft file with a cylinder of 50 × 40 is refused', none, async (page) => {
    await open(page);
    await loadDraft(page, draftFile([item({ shape: 'cylinder', length: length(50), width: length(40) })]));
    const error = await page.getByTestId('import-error').textContent(DEADLINE);
    expectEqual(error, 'The draft failed validation. Cargo was not changed.', 'error');
    expectEqual(await page.getByTestId('import-review').count(), 0, 'review shown');
  });

  const typeText = async (page) => {
    await page.getByLabel('Text or dictation').check();
    await page.getByLabel('Cargo description').fill('Crate 60 x 40 x 40, 3 pcs, 12 kg');
    await page.getByTestId('import-use-text').click();
    await page.getByTestId('import-document').waitFor(DEADLINE);
  };
  const estimateText = (page) => page.getByTestId('import-estimate').textContent(DEADLINE);

  await checks.check('a description is estimated, confirmed, sent once, verified and reviewed, with the confirmed cost', none, async (page) => {
    await open(page);
    await typeText(page);
    const estimate = await estimateText(page);
    if (!/^Estimated up to \$0\.0\d+\. Your OpenRouter account pays the cost\.$/.test(estimate)) throw new Error(`estimate ${JSON.stringify(estimate)}`);
    await page.getByTestId('import-confirm').click();
    await page.waitForFunction(() => window.__import.sends.length === 1, undefined, DEADLINE);
    expectEqual(await page.getByTestId('import-confirm').textContent(), 'Recognizing…', 'button while sending');
    const body = await page.evaluate(() => window.__import.sends[0].body);
    expectEqual([body.model, body.response_format.json_schema.name], ['fake/model-a', 'quillabrandt_document_import'], 'request');
    await page.evaluate((reply) => window.__import.sends[0].answer(reply, 0.0012), REPLY);
    await page.getByTestId('import-review').waitFor(DEADLINE);
    expectEqual(await page.getByTestId('import-cost').textContent(), 'Confirmed cost: $0.0012', 'cost');
    expectEqual(await row(page, 1).locator('input[name="row-1-quantity"]').inputValue(), '3', 'quantity read');
    expectEqual(await page.getByTestId('import-confirm').count(), 0, 'confirm button once a draft exists');
  });

  await checks.check('a confirmation refuses a model gone from the list and an estimate that rose, sending nothing', none, async (page) => {
    await open(page);
    await typeText(page);
    await estimateText(page);
    await page.evaluate(() => {
      window.__import.models[0].pricing.prompt = '0.000003';
    });
    await page.getByTestId('import-confirm').click();
    expectEqual(await page.getByTestId('import-error').textContent(DEADLINE), 'The cost changed. Request a new estimate before sending.', 'raised price');
    await page.evaluate(() => {
      window.__import.models = [];
    });
    await page.getByTestId('import-confirm').click();
    await page.waitForFunction(() => document.querySelector('[data-testid="import-error"]')?.textContent === 'The selected model is no longer available.', undefined, DEADLINE);
    expectEqual(await page.evaluate(() => window.__import.sends.length), 0, 'sends');
  });

  await checks.check('a key change stops a running recognition; another workspace stops and clears everything', none, async (page) => {
    await open(page);
    await typeText(page);
    await estimateText(page);
    await page.getByTestId('import-confirm').click();
    await page.waitForFunction(() => window.__import.sends.length === 1, undefined, DEADLINE);
    await page.evaluate(() => window.__import.setKey(false));
    await page.waitForFunction(() => window.__import.aborted === 1, undefined, DEADLINE);
    await page.waitForSelector('[data-testid="import-dialog"][data-step="idle"]', DEADLINE);
    // The document stays; without a key the estimate says what is missing.
    expectEqual(await page.getByTestId('import-document').count(), 1, 'document after the key change');
    expectEqual(await estimateText(page), 'Connect your own OpenRouter and select a model.', 'estimate without a key');

    await page.evaluate(() => window.__import.setKey(true));
    await page.getByTestId('import-confirm').click();
    await page.waitForFunction(() => window.__import.sends.length === 1, undefined, DEADLINE);
    await page.evaluate(() => window.__import.nextWorkspace());
    await page.waitForFunction(() => window.__import.aborted === 2, undefined, DEADLINE);
    expectEqual(await page.getByTestId('import-error').textContent(DEADLINE), 'The workspace changed. Import was stopped.', 'message');
    expectEqual(await page.getByTestId('import-document').count(), 0, 'document after another workspace');
  });

  await checks.check('a project edit while a recognition runs stops it and asks for the document again', none, async (page) => {
    await open(page);
    await typeText(page);
    await estimateText(page);
    await page.getByTestId('import-confirm').click();
    await page.waitForFunction(() => window.__import.sends.length === 1, undefined, DEADLINE);
    await page.evaluate(() => window.__import.editProjectName('Renamed'));
    await page.waitForFunction(() => window.__import.aborted === 1, undefined, DEADLINE);
    expectEqual(await page.getByTestId('import-error').textContent(DEADLINE), 'The project changed. Select the document again.', 'message');
    expectEqual(await page.getByTestId('import-document').count(), 0, 'document');
  });
} catch (error) {
  if (checks) checks.fail('import review suite', error);
  else console.log(`not ok - import review suite: ${error.message}`);
} finally {
  await browser?.close();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
if (!checks?.finish()) process.exit(1);
