// The projects and help pages in Debian's Chromium, on the planner's test
// page (planner-harness/) against the scripted host: a project file chosen
// in the page's file input, a project downloaded through `file_export`, a
// manual saved from the help page. Clicks and file choices are real input.
// Usage: node pages.e2e.mjs <wasm dir> <output dir>
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { hostCalls, installFakeHostInto } from './harness/fake-host.mjs';
import { runPlannerSuite } from './harness/planner-page.mjs';
import { plannerIdle } from './harness/planner-store.mjs';
import { lastToast } from './harness/toasts.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));

const expectEqual = (actual, expected, what) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};

const saved = (displayName) => ({
  ok: true,
  value: { descriptor: { ref: '0123456789abcdef0123456789abcdef', displayName, size: 1, digest: null, modifiedAt: null, kind: 'json' }, delivery: 'durable' },
});
const withHost = (page) => installFakeHostInto(page, { answers: { file_export: saved('copy.json'), host_respond_close: { ok: true, value: null } } });

// A project file as another installation writes it.
const projectFile = JSON.stringify(
  {
    schemaVersion: 1,
    project: {
      id: 'elsewhere',
      name: 'Imported load',
      reference: 'IMP-1',
      origin: '',
      destination: '',
      updatedAt: '2026-02-01T00:00:00.000Z',
      cargo: [{ id: 'drum', name: 'Drum', length: 60, width: 60, height: 90, quantity: 3, weight: 40, shape: 'cylinder', color: '#79aaa3', upright: true, stackable: false, floorOnly: false, note: '' }],
      equipment: { preset: 'custom', name: 'Van', length: 400, width: 200, height: 200, doorWidth: 200, doorHeight: 200, payload: 3000, count: 1, gap: 0 },
      strategy: 'compact',
    },
  },
  null,
  2,
);
// Stands in for a bundled manual: the help page sends the bytes it is served.
const MANUAL = Buffer.from('%PDF-1.4\n% manual stand-in\n%%EOF\n');

const addManual = (dist) => {
  mkdirSync(path.join(dist, 'manuals'), { recursive: true });
  writeFileSync(path.join(dist, 'manuals', 'Tessmorvelle-manual-en.pdf'), MANUAL);
};

await runPlannerSuite('projects and help pages', wasmDir, async ({ checks, open: openPlanner }) => {
  const open = async (page) => {
    await openPlanner(page);
    // The automatic first calculation writes once: let it finish before the pages write.
    await plannerIdle(page, { plan: 'harness' });
  };
  const projectNames = (page) => page.$$eval('[data-testid="project-card"] h3', (names) => names.map((name) => name.textContent));

  await checks.check('a project file chosen in the file input appears on My Projects, and the input is empty again', withHost, async (page) => {
    await open(page);
    await page.locator('.planner-nav__item[data-page="projects"]').click();
    await page.waitForSelector('[data-testid="projects-page"]');
    const input = page.getByTestId('project-import-input');
    await page.waitForSelector('[data-testid="project-import-input"]:not([disabled])', { state: 'attached' });
    const file = { name: 'load-project.json', mimeType: 'application/json', buffer: Buffer.from(projectFile) };
    const chosen = () => input.evaluate((field) => [field.value, field.files.length]);

    // A refused file leaves the page as it was, with the input cleared for the next choice.
    await input.setInputFiles({ name: 'broken.json', mimeType: 'application/json', buffer: Buffer.from('{"schemaVersion":2}') });
    await lastToast(page, 'Quillabrandt project file expected (version 1)');
    expectEqual(await chosen(), ['', 0], 'input after a refused file');

    await input.setInputFiles(file);
    await lastToast(page, 'Project imported');
    // An added project is shown on the planner page; My Projects lists it first.
    expectEqual(await page.evaluate(() => window.__planner.getState().page), 'planner', 'page after the import');
    await page.locator('.planner-nav__item[data-page="projects"]').click();
    expectEqual(await projectNames(page), ['Imported load', 'Harness project'], 'cards');
    expectEqual(await chosen(), ['', 0], 'input after the import');

    // The same file again is a second project.
    await input.setInputFiles(file);
    await page.waitForFunction(() => window.__planner.getState().workspace.projects.length === 3);
    const ids = await page.evaluate(() => window.__planner.getState().workspace.projects.map((project) => project.id));
    expectEqual(new Set(ids).size, 3, 'distinct ids');
    if (ids.includes('elsewhere')) throw new Error('an imported project kept its id');
    await page.locator('.planner-nav__item[data-page="projects"]').click();
    await page.screenshot({ path: path.join(outDir, 'pages-projects.png') });
  });

  await checks.check('"Download JSON" sends the project through the host\'s file_export and shows its toast', withHost, async (page) => {
    await open(page);
    await page.locator('.planner-nav__item[data-page="projects"]').click();
    await page.getByRole('button', { name: 'Download project Harness project' }).click();
    await lastToast(page, 'File saved.');
    const exports = (await hostCalls(page)).filter((call) => call.command === 'file_export');
    expectEqual(exports.length, 1, 'exports');
    const file = await page.evaluate(() => {
      const frame = window.__fakeHost.frames.find((entry) => entry.command === 'file_export').body;
      const length = new DataView(frame.buffer, frame.byteOffset).getUint32(0, true);
      const decode = (bytes) => new TextDecoder().decode(bytes);
      return { header: JSON.parse(decode(frame.subarray(4, 4 + length))), body: JSON.parse(decode(frame.subarray(4 + length))) };
    });
    expectEqual(file.header, { suggestedName: 'Quillabrandt-project.json', content: { kind: 'bytes', mediaType: 'application/json' } }, 'header');
    expectEqual([file.body.schemaVersion, file.body.project.id, file.body.plan !== undefined], [1, 'harness', true], 'file');
  });

  await checks.check('the storage warning\'s "Download copy" sends the active project through file_export', withHost, async (page) => {
    await open(page);
    await page.evaluate(() => window.__planner.getState().patch({ storageError: 'Не удалось прочитать сохранённые проекты.' }));
    await page.getByTestId('storage-error').getByRole('button', { name: 'Download copy' }).click();
    await lastToast(page, 'File saved.');
    const exports = (await hostCalls(page)).filter((call) => call.command === 'file_export');
    expectEqual(exports.length, 1, 'exports');
  });

  await checks.check('the help page saves a manual through the host and reports it', withHost, async (page) => {
    await open(page);
    await page.getByRole('button', { name: 'Help', exact: true }).click();
    await page.waitForSelector('[data-testid="help"] [data-testid="manuals"]');
    await page.click('[data-testid="manuals"] li[data-locale="en"] button[data-action="save"]');
    await page.waitForSelector('[data-testid="help-notice"]');
    expectEqual(await page.textContent('[data-testid="help-notice"]'), 'Guide saved.', 'notice');
    const frames = (await hostCalls(page)).filter((call) => call.command === 'file_export').map((call) => call.args.frameBytes);
    const header = JSON.stringify({ suggestedName: 'Quillabrandt-manual-en.pdf', content: { kind: 'bytes', mediaType: 'application/pdf' } });
    expectEqual(frames, [4 + Buffer.byteLength(header) + MANUAL.length], 'frame');
    await page.screenshot({ path: path.join(outDir, 'pages-help.png'), fullPage: true });
  });
}, { addFiles: addManual });
