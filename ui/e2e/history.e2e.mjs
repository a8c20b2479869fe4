// The history dialog in Debian's Chromium, on the planner test page: real
// edits through the cargo form, a real calculation, then the dialog lists,
// previews and restores a version.
// Usage: node history.e2e.mjs <wasm dir> <output dir>
import path from 'node:path';
import { installFakeHostInto } from './harness/fake-host.mjs';
import { runPlannerSuite } from './harness/planner-page.mjs';
import { plannerIdle } from './harness/planner-store.mjs';
import { lastToast } from './harness/toasts.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));

const expectEqual = (actual, expected, what) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};

const withHost = (page) => installFakeHostInto(page);

await runPlannerSuite('history dialog', wasmDir, async ({ checks, address, open }) => {
  const history = (page) =>
    page.evaluate(() => {
      const { workspace } = window.__planner.getState();
      const h = workspace.histories?.[workspace.activeId];
      return h ? { ...h, entries: h.entries.map((e) => ({ id: e.id, number: e.number, quantity: e.project.cargo[0].quantity, plan: e.plan !== undefined, restoredFrom: e.restoredFrom })) } : null;
    });

  await checks.check('three edits and a calculation: listed newest first, one previewed and restored with a new entry', withHost, async (page) => {
    await open(page);
    // The automatic first calculation records the state before it and its plan.
    await plannerIdle(page, { plan: 'harness' });
    for (const quantity of [5, 6, 7]) {
      await page.getByRole('button', { name: 'Edit Crate' }).click();
      await page.locator('[data-testid="cargo-form"] input[name="quantity"]').fill(String(quantity));
      await page.getByRole('button', { name: 'Save changes' }).click();
      await page.waitForSelector('[data-testid="cargo-form"]', { state: 'detached' });
      await plannerIdle(page);
    }
    await page.getByTestId('calculate').click();
    await plannerIdle(page, { plan: 'harness' });
    const before = await history(page);
    expectEqual(before.entries.map((e) => [e.number, e.quantity, e.plan]), [[1, 4, false], [2, 4, true], [3, 5, false], [4, 6, false], [5, 7, false], [6, 7, true]], 'history');

    await page.getByRole('button', { name: 'Load history · v6' }).click();
    await page.waitForSelector('[data-testid="history-dialog"]');
    const titles = await page.locator('[data-testid="history-entry"] .history-entry__title').allTextContents();
    expectEqual(
      titles,
      ['Version 6 · Loading recalculated', 'Version 5 · Cargo modified: Crate', 'Version 4 · Cargo modified: Crate', 'Version 3 · Cargo modified: Crate', 'Version 2 · Loading recalculated'],
      'the list',
    );
    expectEqual(await page.getByTestId('history-more').textContent(), 'Show earlier · 1', 'the rest');
    expectEqual(await page.getByTestId('history-restore').count(), 0, 'restore of the current entry');
    await page.getByTestId('history-more').click();
    await page.waitForSelector('[data-testid="history-more"]', { state: 'detached' });
    expectEqual(await page.getByTestId('history-entry').count(), 6, 'all entries');

    await page.locator('[data-testid="history-entry"][data-number="2"]').click();
    await page.waitForSelector('[data-testid="history-preview"][data-number="2"]');
    expectEqual(await page.locator('[data-testid="history-preview"] h3').textContent(), 'Version preview 2', 'preview heading');
    await page.waitForSelector('[data-testid="history-preview"] [data-testid="layout-preview"]');
    // The figures of version 2's own plan (4 crates), not of the current one (7).
    expectEqual(await page.locator('[data-testid="history-preview"] [data-metric="placed"] dd').textContent(), '4 units', 'placed in the preview');
    await page.screenshot({ path: path.join(outDir, 'history-dialog.png') });

    await page.getByRole('button', { name: 'Restore version 2' }).click();
    await page.waitForSelector('[data-testid="history-dialog"]', { state: 'detached' });
    await plannerIdle(page);
    await lastToast(page, 'Version restored. The previous state has been saved to history.');
    const after = await history(page);
    const last = after.entries.at(-1);
    expectEqual([last.number, last.quantity, last.plan, last.restoredFrom, after.currentId], [7, 4, true, before.entries[1].id, last.id], 'the new entry');
    expectEqual(await page.getByRole('button', { name: 'Quantity Crate: 4' }).count(), 1, 'cargo back in the list');
    expectEqual(await page.getByRole('button', { name: 'Load history · v7' }).count(), 1, 'the button');
  });

  await checks.check('simple mode: the button under "Advanced" after the demo data, with the note of the desktop program', withHost, async (page) => {
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(`${address}?newcomer`);
    await page.getByRole('button', { name: /Load demo data/ }).click();
    await page.waitForSelector('[data-testid="simple-result"][data-state="current"]');
    await plannerIdle(page);
    await page.locator('[data-testid="simple-advanced"] > summary').click();
    await page.locator('[data-testid="simple-advanced"]').getByRole('button', { name: 'Load history · v2' }).click();
    const dialog = page.getByTestId('history-dialog');
    await dialog.waitFor();
    expectEqual(
      await dialog.locator('.history-entry__title').allTextContents(),
      ['Version 2 · Loading recalculated', 'Version 1 · State before changes'],
      'entries',
    );
    expectEqual(
      await dialog.locator('.history-dialog__note').textContent(),
      'Local history is stored in the workspace on this computer and is included in the workspace file and in the JSON copy. Global storage holds versions saved on the server.',
      'note',
    );
    // The current version has a plan: it can become the support base, not be restored.
    expectEqual(await dialog.locator('.history-dialog__footer button').allTextContents(), ['Close', 'Make supporting'], 'buttons');
    const before = await history(page);
    await dialog.getByRole('button', { name: 'Make supporting' }).click();
    await page.waitForSelector('[data-testid="history-entry"][data-number="2"] [data-tag="current"]');
    await page.waitForSelector('[data-testid="history-anchor"]');
    expectEqual(await dialog.getByTestId('history-anchor').textContent(), 'Support base · v2', 'anchor button');
    await lastToast(page, 'Support base saved');
    const after = await history(page);
    expectEqual([after.entries.length, after.anchorId, after.currentId], [before.entries.length, before.currentId, before.currentId], 'anchored');
  });
});
