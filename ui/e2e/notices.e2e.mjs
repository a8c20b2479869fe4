// Where the planner's errors and notices show, in Debian's Chromium on the
// planner's test page (planner-harness/) at 1024×700: a refusal while a
// dialog is open shows inside it, above its backdrop; a value out of range
// gets its own message beside its field, which is brought into view, and the
// figures derived from it read "—"; only a success carries the success mark.
// Clicks and typing are real input.
// Usage: node notices.e2e.mjs <wasm dir> <output dir>
import path from 'node:path';
import { DEADLINE_MS } from './harness/wait.mjs';
import { installFakeHostInto } from './harness/fake-host.mjs';
import { runPlannerSuite } from './harness/planner-page.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const DEADLINE = { timeout: DEADLINE_MS };
const SMALL = { width: 1024, height: 700 };

const expectEqual = (actual, expected, what) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};

/** The toast as the user sees it: its text, its mark, whether it sits in the open dialog and is the topmost thing at its centre. */
const toastSeen = (page) =>
  page.waitForFunction(() => {
    const toast = document.querySelector('[data-testid="toast"]');
    if (!toast) return null;
    const box = toast.getBoundingClientRect();
    const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return {
      text: toast.querySelector('.planner-toast__text').textContent,
      successMark: toast.querySelector('svg.lucide-check') !== null,
      inDialog: toast.closest('dialog[open]') !== null,
      onTop: top !== null && toast.contains(top),
    };
  }, undefined, DEADLINE).then((handle) => handle.jsonValue());

/** The harness after its automatic first calculation, with its toast gone. */
async function settled(page, open) {
  await open(page);
  await page.setViewportSize(SMALL);
  await page.waitForFunction(() => window.__planner.getState().workspace.plans.harness !== undefined, undefined, DEADLINE);
  await page.waitForSelector('[data-testid="calculate"][data-state="idle"]:not([disabled])', DEADLINE);
  await page.waitForSelector('[data-testid="save-state"][data-state="device"]', DEADLINE);
  // The first calculation's write is over: the edit gate is open again.
  await page.waitForFunction(() => window.__planner.getState().canEdit(), undefined, DEADLINE);
  await page.evaluate(() => window.__planner.getState().dismissToast());
}

/** Replaces a field's text by typing, as a user selecting it first would. */
async function typeInto(page, selector, text) {
  await page.click(selector);
  await page.keyboard.press('Control+a');
  await page.keyboard.type(text);
}

/** Sets the harness row's quantity in its form, as a user does. */
async function withQuantity(page, quantity) {
  await page.dblclick('[data-testid="cargo-row"] strong');
  await typeInto(page, '[data-testid="cargo-form"] input[name="quantity"]', String(quantity));
  await page.click('[data-testid="cargo-form"] button[type="submit"]');
  await page.waitForSelector('[data-testid="cargo-form"]', { state: 'detached', ...DEADLINE });
  await page.waitForFunction(() => window.__planner.getState().canEdit(), undefined, DEADLINE);
}

await runPlannerSuite('where notices show', wasmDir, async ({ checks, open }) => {
  const withHost = (page) => installFakeHostInto(page);

  await checks.check('a refusal while the cargo form is open shows inside it, above its backdrop, without the success mark; the form stays', withHost, async (page) => {
    await settled(page, open);
    await page.click('[data-testid="cargo-add"]');
    await typeInto(page, '[data-testid="cargo-form"] input[name="name"]', 'Pallet of bricks');
    // The four crates and 2,500 more pass the project's limit of 2,500 units.
    await typeInto(page, '[data-testid="cargo-form"] input[name="quantity"]', '2500');
    await page.click('[data-testid="cargo-form"] button[type="submit"]');
    const seen = await toastSeen(page);
    expectEqual({ ...seen, text: undefined }, { successMark: false, inDialog: true, onTop: true }, `the refusal ${JSON.stringify(seen.text)}`);
    if (!seen.text.includes('2500')) throw new Error(`the refusal reads ${JSON.stringify(seen.text)}`);
    if ((await page.$('[data-testid="cargo-form"]')) === null) throw new Error('the form closed');
    await page.screenshot({ path: path.join(outDir, 'notice-in-dialog.png') });
  });

  await checks.check('a negative length: its own message beside the field, brought into view and focused; the unit volume reads "—"', withHost, async (page) => {
    await settled(page, open);
    await page.dblclick('[data-testid="cargo-row"] strong');
    await typeInto(page, '[data-testid="cargo-form"] input[name="length"]', '-12');
    // The form scrolled to its end, as it is when the user reaches the button.
    await page.evaluate(() => document.querySelector('dialog[open]').scrollTo(0, 1e6));
    await page.click('[data-testid="cargo-form"] button[type="submit"]');
    const shown = await page.waitForFunction(() => {
      const message = document.querySelector('[data-testid="cargo-form"] [data-testid="field-error"]');
      if (!message) return null;
      const field = document.querySelector('[data-testid="cargo-form"] input[name="length"]');
      const dialog = document.querySelector('dialog[open]').getBoundingClientRect();
      const box = field.getBoundingClientRect();
      return {
        message: message.textContent,
        besideLength: message.closest('label') === field.closest('label'),
        focused: document.activeElement === field,
        inView: box.top >= dialog.top && box.bottom <= dialog.bottom,
        invalid: field.getAttribute('aria-invalid'),
        volume: document.querySelector('[data-testid="unit-volume"]').textContent,
        errors: document.querySelectorAll('[data-testid="cargo-form"] [data-testid="field-error"]').length,
      };
    }, undefined, DEADLINE).then((handle) => handle.jsonValue());
    expectEqual(shown, { message: 'Enter a number from 0.1 to 100,000.', besideLength: true, focused: true, inView: true, invalid: 'true', volume: '—', errors: 1 }, 'the refused length');
    // Put right, the message goes and the volume returns.
    await page.keyboard.press('Control+a');
    await page.keyboard.type('100');
    await page.waitForSelector('[data-testid="cargo-form"] [data-testid="field-error"]', { state: 'detached', ...DEADLINE });
    expectEqual(await page.textContent('[data-testid="unit-volume"]'), '0.48', 'the unit volume once put right');
    await page.screenshot({ path: path.join(outDir, 'notice-field.png') });
  });

  // What a calculation's toast reports, and whether it carries the success mark (a refusal's is above).
  const TONES = [
    ['every unit placed', 6, /^All 6 places placed$/, true],
    ['a partial result', 200, /^Placed 60 of 200\./, false],
  ];
  for (const [name, quantity, text, successMark] of TONES) {
    await checks.check(`${name} (${quantity} crates): the toast ${successMark ? 'carries' : 'does not carry'} the success mark`, withHost, async (page) => {
      await settled(page, open);
      await withQuantity(page, quantity);
      await page.click('[data-testid="calculate"]');
      const seen = await page.waitForFunction(
        (pattern) => {
          const toast = document.querySelector('[data-testid="toast"]');
          const shown = toast?.querySelector('.planner-toast__text').textContent;
          return shown && new RegExp(pattern).test(shown) ? { text: shown, successMark: toast.querySelector('svg.lucide-check') !== null } : null;
        },
        text.source,
        DEADLINE,
      ).then((handle) => handle.jsonValue());
      expectEqual(seen.successMark, successMark, `the mark of ${JSON.stringify(seen.text)}`);
    });
  }
});
