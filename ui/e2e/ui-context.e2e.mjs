// The shared dialog and the number field in Debian's Chromium: a test page
// (ui-harness/) is built from the interface's own modules and served locally.
// Usage: node ui-context.e2e.mjs <output dir>
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage, serveStatic } from './harness/test-page.mjs';
import { BrowserChecks, launchChromium } from './harness/browser.mjs';

const [outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const here = path.dirname(fileURLToPath(import.meta.url));


const expectEqual = (actual, expected, what) => {
  if (actual !== expected) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};
const focusedTestId = (page) => page.evaluate(() => document.activeElement?.getAttribute('data-testid') ?? document.activeElement?.tagName ?? null);

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-ui-harness-'));
let server;
let browser;
let checks;
try {
  await buildTestPage(path.join(here, 'ui-harness'), dist);
  server = await serveStatic(dist);
  const address = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchChromium();
  checks = new BrowserChecks('ui-context', browser);
  const open = async (page) => {
    await page.goto(address);
    await page.getByTestId('opener').click();
    await page.getByRole('dialog', { name: 'Check dialog' }).waitFor();
  };
  const none = async () => {};

  await checks.check('the dialog is modal, labelled by its title, and closes on Escape with the focus back on its opener', none, async (page) => {
    await open(page);
    const inert = await page.evaluate(() => {
      const dialog = document.querySelector('dialog');
      return { modal: dialog?.matches(':modal') ?? false, heading: dialog?.querySelector('h2')?.textContent };
    });
    expectEqual(inert.modal, true, 'shown as a modal dialog');
    expectEqual(inert.heading, 'Check dialog', 'level-two heading');
    await page.getByRole('button', { name: 'Close' }).waitFor();
    await page.getByTestId('inside').focus();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expectEqual(await page.getByTestId('closes').textContent(), '1', 'onClose calls');
    expectEqual(await focusedTestId(page), 'opener', 'focus after closing');
  });

  await checks.check('a backdrop click closes the dialog, a click inside its box does not', none, async (page) => {
    await open(page);
    await page.getByText('Body').click();
    expectEqual(await page.getByTestId('closes').textContent(), '0', 'onClose after a click inside');
    await page.mouse.click(5, 5);
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expectEqual(await page.getByTestId('closes').textContent(), '1', 'onClose after a backdrop click');
    expectEqual(await focusedTestId(page), 'opener', 'focus after closing');
  });

  await checks.check('the focus does not return to an opener that left the page', none, async (page) => {
    await open(page);
    await page.getByTestId('drop-opener').click();
    await page.getByRole('button', { name: 'Close' }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expectEqual(await page.getByTestId('opener').count(), 0, 'opener gone');
    expectEqual(await focusedTestId(page), 'BODY', 'focus after closing');
  });

  // Chromium's number field drops a typed ",", so the half-typed text here is
  // one that the field's own rounding would rewrite: 1.0000001 in shows as 1.
  await checks.check('a half-typed text is kept while the field receives back the value it emitted', none, async (page) => {
    await page.goto(address);
    const field = page.getByTestId('imperial');
    await field.fill('');
    await field.pressSequentially('1.0000001');
    expectEqual(await page.getByTestId('imperial-value').textContent(), '2.54000025400000'.replace(/0+$/, ''), 'stored after "1.0000001"');
    expectEqual(await field.inputValue(), '1.0000001', 'text after the echo');
    await field.pressSequentially('5');
    // Had the field rewritten the text to "1", the 5 would have made 15 in.
    expectEqual(await page.getByTestId('imperial-value').textContent(), String(Number((1.00000015 * 2.54).toPrecision(15))), 'stored after one more digit');
  });

  await checks.check('the arrow keys clamp an imperial field to its maximum', none, async (page) => {
    await page.goto(address);
    const field = page.getByTestId('imperial');
    const shown = await field.inputValue();
    if (Number(shown) > 1360 / 2.54) throw new Error(`shown above the maximum: ${shown}`);
    await field.focus();
    await page.keyboard.press('ArrowUp');
    expectEqual(await page.getByTestId('imperial-value').textContent(), '1360', 'stored after ArrowUp at the maximum');
    if (Number(await field.inputValue()) > 1360 / 2.54) throw new Error(`shown above the maximum: ${await field.inputValue()}`);
    await page.keyboard.press('ArrowDown');
    expectEqual(await page.getByTestId('imperial-value').textContent(), String(Number(((1360 / 2.54 - 0.1).toFixed(6) * 2.54).toPrecision(15))), 'stored after ArrowDown');
    const metric = page.getByTestId('metric');
    await metric.fill('');
    await metric.press('ArrowUp');
    expectEqual(await page.getByTestId('metric-value').textContent(), '1', 'empty metric length after ArrowUp');
  });
  await checks.check('the menu publishes once per change of states and drops a disabled command', none, async (page) => {
    await page.goto(address);
    const text = (id) => page.getByTestId(id).textContent();
    await page.waitForFunction(() => document.querySelector('[data-testid="published"]')?.textContent !== '');
    expectEqual(await text('published'), 'export-off', 'first publication');
    await page.getByTestId('rerender').click();
    await page.getByTestId('other').focus();
    await page.keyboard.press('Control+Shift+E');
    await page.getByTestId('native-export').click();
    await page.keyboard.press('F1');
    await page.waitForFunction(() => document.querySelector('[data-testid="runs"]')?.textContent === 'help');
    expectEqual(await text('published'), 'export-off', 'after a render that changed no state');
    await page.getByTestId('toggle-plan').click();
    await page.waitForFunction(() => document.querySelector('[data-testid="published"]')?.textContent === 'export-off export-on');
    await page.getByTestId('other').focus();
    await page.keyboard.press('Control+Shift+E');
    await page.waitForFunction(() => document.querySelector('[data-testid="runs"]')?.textContent === 'help exportPdf');
    // Ctrl+S is the workspace session's, not the page shortcuts'.
    await page.keyboard.press('Control+S');
    await page.getByTestId('native-export').click();
    await page.waitForFunction(() => document.querySelector('[data-testid="runs"]')?.textContent === 'help exportPdf exportPdf');
  });
  void outDir;
} catch (error) {
  console.log(`not ok - session: ${error.message}`);
  process.exitCode = 1;
} finally {
  await browser?.close();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
const results = checks?.results ?? [];
const failed = results.filter((ok) => !ok).length;
console.log(`ui context e2e: ${results.length - failed} passed, ${failed} failed`);
process.exit(failed || process.exitCode ? 1 : 0);
