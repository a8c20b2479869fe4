// The cargo tab on the planner's test page in Chromium: the order dialog's
// keys and buttons, a long list rendered in steps, the list's double click, the table import by drop with
// its size cap, and the project's unit system in the form and the preview.
// Real clicks, keys and typing; the workspace is set through the store's write.
// Usage: node cargo.e2e.mjs <wasm dir> <output dir>
import path from 'node:path';
import { installFakeHostInto } from './harness/fake-host.mjs';
import { runPlannerSuite } from './harness/planner-page.mjs';
import { plannerIdle, writeWorkspace } from './harness/planner-store.mjs';
import { untilEqual } from './harness/wait.mjs';
import { lastToast } from './harness/toasts.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));

const expectEqual = (actual, expected, what) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};
const withHost = (page) => installFakeHostInto(page, {});

/**
 * Replaces the active project's cargo (and fields) through the planner's own
 * write, once no other commit runs. The stored plan belonged to the old
 * project: it goes with it, as an edit drops it.
 */
const setProject = (page, fields) =>
  writeWorkspace(
    page,
    (workspace, fields) => {
      const { [workspace.activeId]: _stale, ...plans } = workspace.plans;
      const projects = workspace.projects.map((project) => (project.id === workspace.activeId ? { ...project, ...fields } : project));
      return { ...workspace, projects, plans };
    },
    fields,
  );

const row = (i) => ({
  id: `r${i}`,
  name: `Row ${i}`,
  length: 100,
  width: 80,
  height: 60,
  quantity: 1,
  weight: 10,
  shape: 'box',
  color: '#79aaa3',
  upright: true,
  stackable: true,
  floorOnly: false,
  note: '',
});

await runPlannerSuite('cargo tab', wasmDir, async ({ checks, open: openPlanner }) => {
  // Every check starts after the automatic first calculation has stored its plan.
  const open = async (page) => {
    await openPlanner(page);
    await page.waitForSelector('[data-testid="cargo-list"]');
    await plannerIdle(page, { plan: 'harness' });
  };
  const orderIds = (page) => page.$$eval('[data-testid="order-item"]', (items) => items.map((item) => item.textContent.replace(/^\d+\s*/, '')));

  await checks.check('PageDown near the end moves the row to the last position, and the list focuses it', withHost, async (page) => {
    await open(page);
    await setProject(page, { cargo: Array.from({ length: 12 }, (_, i) => row(i)) });
    await page.getByRole('button', { name: 'Move Row 8 from position 9' }).click();
    await page.waitForSelector('[data-testid="cargo-order"]');
    const selected = page.locator('[data-testid="order-item"][aria-selected="true"]');
    await selected.waitFor();
    // The dialog focuses its selected item in an effect, after the item shows.
    const focused = () => page.evaluate(() => document.activeElement?.textContent);
    await untilEqual('focused item', focused, '9 Row 8');
    const save = page.getByRole('button', { name: 'Save order' });
    expectEqual(await save.isDisabled(), true, 'Save order before a move');
    await page.keyboard.press('PageDown');
    const names = await orderIds(page);
    expectEqual(names.at(-1), 'Row 8', 'last item');
    expectEqual(names.length, 12, 'items');
    expectEqual(await page.locator('.cargo-order__position input').inputValue(), '12', 'position');
    await untilEqual('focus follows the item', focused, '12 Row 8');
    expectEqual(await page.getByRole('button', { name: 'Down', exact: true }).isDisabled(), true, 'Down at the end');
    await save.click();
    await page.waitForSelector('[data-testid="cargo-order"]', { state: 'detached' });
    const stored = await page.evaluate(() => {
      const s = window.__planner.getState();
      const project = s.workspace.projects.find((p) => p.id === s.workspace.activeId);
      return [project.cargo.at(-1).id, project.orderMode, s.selectedCargoId];
    });
    expectEqual(stored, ['r8', 'list', 'r8'], 'stored order');
    await lastToast(page, 'Cargo order saved. Recalculate loading.');
  });

  await checks.check('a 500-row list renders 50 rows, tells its length, and brings the rest as it is scrolled and tabbed through', withHost, async (page) => {
    await open(page);
    await setProject(page, { cargo: Array.from({ length: 500 }, (_, i) => row(i)) });
    const shown = () => page.evaluate(() => document.querySelectorAll('[data-testid="cargo-row"]').length);
    await untilEqual('rows first rendered', shown, 50);
    expectEqual(await page.getAttribute('.cargo-list__table', 'aria-rowcount'), '501', 'rows told to assistive technology');
    expectEqual(await page.locator('[data-testid="cargo-row"]').last().getAttribute('aria-rowindex'), '51', 'index of the last rendered row');
    expectEqual(await page.textContent('[data-testid="cargo-footer"] span'), '500 of 500 items', 'footer');
    // Focus moving on from the last rendered rows brings the next step.
    await page.getByRole('button', { name: 'Actions Row 49' }).focus();
    await untilEqual('rows after focus reached the end', shown, 100);
    // Scrolling to the end brings every row, step by step.
    await untilEqual('rows after scrolling to the end', () => page.evaluate(() => {
      document.querySelector('.cargo-list__more')?.scrollIntoView({ block: 'end' });
      return document.querySelectorAll('[data-testid="cargo-row"]').length;
    }), 500);
    expectEqual(await page.$('.cargo-list__more'), null, 'spacer once every row is rendered');
    expectEqual(await page.locator('[data-testid="cargo-row"] strong').last().textContent(), 'Row 499', 'last row');
    // A search shows its own rows from the first step again.
    await page.getByRole('searchbox', { name: 'Search cargo' }).fill('Row 1');
    await untilEqual('rows of the search', shown, 50);
    expectEqual(await page.textContent('[data-testid="cargo-footer"] span'), '111 of 500 items', 'footer of the search');
  });

  await checks.check('a project of one row: all four move buttons and "Save order" are disabled', withHost, async (page) => {
    await open(page);
    await page.getByRole('button', { name: 'Actions Crate' }).click();
    await page.getByRole('button', { name: 'Move to position…' }).click();
    await page.waitForSelector('[data-testid="cargo-order"]');
    for (const name of ['To the beginning', 'Up', 'Down', 'To the end', 'Save order']) {
      expectEqual(await page.getByRole('button', { name, exact: true }).isDisabled(), true, name);
    }
  });

  await checks.check('a double click on the position number does not open the form; on the name it does', withHost, async (page) => {
    await open(page);
    await setProject(page, { cargo: [row(0), row(1)] });
    await page.getByRole('button', { name: 'Move Row 1 from position 2' }).dblclick();
    // The first click opens the order dialog; the double click must not open the form.
    expectEqual(await page.evaluate(() => window.__planner.getState().modal?.type ?? null) === 'cargo', false, 'form after a real double click');
    await page.evaluate(() => window.__planner.getState().closeModal());
    await page.waitForSelector('dialog', { state: 'detached' });
    // A double click that reaches the button itself, with no dialog over it, opens nothing either.
    const synthetic = (selector) =>
      page.evaluate((selector) => {
        document.querySelector(selector).dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true }));
        return window.__planner.getState().modal?.type ?? null;
      }, selector);
    expectEqual(await synthetic('[data-testid="cargo-row"][data-id="r1"] [data-position]'), null, 'double click on the position');
    expectEqual(await synthetic('[data-testid="cargo-row"][data-id="r1"] strong'), 'cargo', 'double click on the name');
    await page.evaluate(() => window.__planner.getState().closeModal());
    await page.waitForSelector('dialog', { state: 'detached' });
    await page.locator('[data-testid="cargo-row"][data-id="r1"] strong').dblclick();
    await page.waitForSelector('[data-testid="cargo-form"]');
    expectEqual(await page.locator('[data-testid="cargo-form"] input[name="name"]').inputValue(), 'Row 1', 'form row');
  });

  // The import dialog loads when it first opens: its drop zone is waited for.
  const dropFile = async (page, { name, text, size, spy }) =>
    (await page.waitForSelector('[data-testid="import-drop"]')).evaluate(
      (zone, { name, text, size, spy }) => {
        const file = size === undefined ? new File([text], name, { type: 'text/csv' }) : new File([new Uint8Array(size)], name, { type: 'text/csv' });
        if (spy) {
          window.__read = [];
          for (const method of ['arrayBuffer', 'text', 'stream', 'slice']) {
            const original = file[method].bind(file);
            file[method] = (...args) => {
              window.__read.push(method);
              return original(...args);
            };
          }
        }
        const data = new DataTransfer();
        data.items.add(file);
        zone.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data }));
        zone.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
      },
      { name, text, size, spy },
    );
  const CSV = 'name,length_cm,width_cm,height_cm,quantity,weight_kg\nDrum,60,60,90,3,40\nBox,120,80,100,2,\n';

  await checks.check('a dropped CSV shows its preview and "Import" adds the rows with its toast', withHost, async (page) => {
    await open(page);
    await page.getByRole('button', { name: 'Import', exact: true }).click();
    await page.waitForSelector('[data-testid="cargo-import"]');
    await dropFile(page, { name: 'cargo.csv', text: CSV });
    await page.waitForSelector('[data-testid="import-preview"]');
    const preview = await page.$$eval('.cargo-import__preview tbody tr', (rows) => rows.map((r) => [...r.children].map((c) => c.textContent)));
    expectEqual(preview, [['Drum', '60 × 60 × 90', '3'], ['Box', '120 × 80 × 100', '2']], 'preview');
    expectEqual(await page.textContent('.cargo-import__preview th:nth-child(2)'), 'Dimensions, cm', 'metric header');
    // The first calculation's autosave settles first: a change during a commit is refused with the waiting text.
    await page.waitForSelector('[data-testid="save-state"][data-state="device"]');
    await page.getByRole('button', { name: 'Import 2 items' }).click();
    await page.waitForSelector('[data-testid="cargo-import"]', { state: 'detached' });
    await lastToast(page, 'Cargo imported. Calculate the loading.');
    const names = await page.$$eval('[data-testid="cargo-row"] strong', (items) => items.map((item) => item.textContent));
    expectEqual(names, ['Crate', 'Drum', 'Box'], 'rows after the import');
    const weights = await page.evaluate(() => window.__planner.getState().workspace.projects[0].cargo.map((r) => r.weight));
    expectEqual(weights, [50, 40, null], 'weights, the empty one unknown');
  });

  await checks.check('a 10,000,001-byte file is refused before it is read', withHost, async (page) => {
    await open(page);
    await page.getByRole('button', { name: 'Import', exact: true }).click();
    await page.waitForSelector('[data-testid="cargo-import"]');
    await dropFile(page, { name: 'big.csv', size: 10_000_001, spy: true });
    await page.waitForSelector('[data-testid="import-error"]');
    expectEqual(await page.textContent('[data-testid="import-error"]'), 'Table must be smaller than 10 MB', 'error');
    expectEqual(await page.evaluate(() => window.__read), [], 'reads of the file');
    expectEqual(await page.getByRole('button', { name: 'Import', exact: true }).last().isDisabled(), true, 'Import without rows');
  });

  await checks.check('an imperial project shows inches in the form and in the preview', withHost, async (page) => {
    await open(page);
    await setProject(page, { unitSystem: 'imperial' });
    await page.locator('[data-testid="cargo-row"][data-id="crate"] strong').dblclick();
    await page.waitForSelector('[data-testid="cargo-form"]');
    const length = page.locator('[data-testid="cargo-form"] input[name="length"]');
    expectEqual([await length.inputValue(), await length.getAttribute('data-unit-system')], ['39.370079', 'imperial'], 'length in inches');
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Import', exact: true }).click();
    await dropFile(page, { name: 'cargo.csv', text: 'name,length_in,width_in,height_in,quantity\nCase,10,20,30,1\n' });
    await page.waitForSelector('[data-testid="import-preview"]');
    expectEqual(await page.textContent('.cargo-import__preview th:nth-child(2)'), 'Dimensions, in', 'imperial header');
    expectEqual(await page.textContent('.cargo-import__preview tbody td:nth-child(2)'), '10 × 20 × 30', 'inches');
    await page.screenshot({ path: path.join(outDir, 'cargo-import-imperial.png') });
  });
});
