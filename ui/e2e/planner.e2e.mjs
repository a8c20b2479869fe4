// The planner root in Debian's Chromium, on its test page (planner-harness/):
// the real start-up against the scripted host, the real engine, the release
// security policy. Keys, clicks and typing are real input.
// Usage: node planner.e2e.mjs <wasm dir> <output dir>
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { defaultAnswers, installFakeHostInto, plainWorkspaceFile } from './harness/fake-host.mjs';
import { runPlannerSuite } from './harness/planner-page.mjs';
import { plannerIdle, writeWorkspace } from './harness/planner-store.mjs';
import { lastToast } from './harness/toasts.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));

const expectEqual = (actual, expected, what) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};

// A host whose updater reports states, so an update error can reach the page.
const withHost = (page) =>
  installFakeHostInto(page, {
    answers: {
      platform_capabilities: { ...defaultAnswers.platform_capabilities, updater: 'manual' },
      host_respond_close: { ok: true, value: null },
    },
  });

const here = path.dirname(fileURLToPath(import.meta.url));
const golden = (name) => readFileSync(path.join(here, '../src/workspace/envelope-golden', name), 'utf8');
const { password: GOLDEN_PASSWORD } = JSON.parse(golden('secrets.json'));
/** A recovery copy of the golden workspace, its active project without a plan and with the given experience. */
function recoveryCopy(experience) {
  const file = JSON.parse(plainWorkspaceFile('Stored project'));
  file.data.workspace.plans = {};
  if (experience) file.data.preferences.plannerExperience = experience;
  return { revision: 1, fileName: 'workspace.quillabrandt', savedDigest: null, savedAt: '2026-01-01T00:00:00.000Z', envelope: JSON.stringify(file) };
}
const withRecovery = (recovery, storage = {}) => (page) =>
  installFakeHostInto(page, { answers: { platform_capabilities: { ...defaultAnswers.platform_capabilities, updater: 'manual' } }, recovery, storage });

await runPlannerSuite('planner root', wasmDir, async ({ checks, address, open }) => {
  const store = (page, script, arg) => page.evaluate(script, arg);

  await checks.check('the planner opens on the fixture workspace with its frame', withHost, async (page) => {
    await open(page);
    expectEqual(await page.textContent('[data-testid="project-name"]'), 'Harness project', 'project name');
    expectEqual(await page.getByRole('tab').allTextContents(), ['Cargo items (1)', 'Transport', 'Verification'], 'tabs');
    expectEqual(await page.textContent('[data-testid="page-title"]'), 'Planner', 'title');
    await page.getByRole('tab', { name: 'Transport' }).click();
    expectEqual(await store(page, () => window.__planner.getState().tab), 'equipment', 'tab after click');
    await page.screenshot({ path: path.join(outDir, 'planner-root.png') });
  });

  const FILE_REF = '0123456789abcdef0123456789abcdef';
  const withFile = (page) => installFakeHostInto(page, { files: { [FILE_REF]: { name: 'Opened.quillabrandt', text: plainWorkspaceFile('From the file') } } });
  await checks.check('a file handed over by the host is put in place under the same page and 3D view, marked loading meanwhile', withFile, async (page) => {
    await open(page);
    await plannerIdle(page, { plan: 'harness' });
    await page.waitForSelector('[data-testid="visualization"] canvas');
    await page.evaluate(() => {
      window.__kept = { page: document.querySelector('[data-testid="planner"]'), canvas: document.querySelector('[data-testid="visualization"] canvas'), states: [] };
      new MutationObserver(() => window.__kept.states.push(window.__kept.page.dataset.state)).observe(window.__kept.page, { attributes: true, attributeFilter: ['data-state'] });
    });
    const descriptor = { ref: FILE_REF, displayName: 'Opened.quillabrandt', size: 1, digest: null, modifiedAt: null, kind: 'quillabrandt' };
    await page.evaluate((descriptor) => window.__fakeHost.emit('desktop:file-opened', { descriptor, source: 'association' }), descriptor);
    // When the work so far is kept in no file, the close guard asks first.
    const opened = () => document.querySelector('[data-testid="project-name"]')?.textContent === 'From the file';
    const guard = page.getByRole('button', { name: 'Do not save and open' });
    await page.waitForFunction(() => document.querySelector('[data-testid="project-name"]')?.textContent === 'From the file' || [...document.querySelectorAll('button')].some((b) => b.textContent === 'Do not save and open'));
    if (await guard.isVisible()) await guard.click();
    await page.waitForFunction(opened);
    await page.waitForSelector('[data-testid="planner"][data-state="ready"]');
    const kept = await page.evaluate(() => ({
      page: document.querySelector('[data-testid="planner"]') === window.__kept.page,
      canvas: document.querySelector('[data-testid="visualization"] canvas') === window.__kept.canvas,
      states: window.__kept.states,
    }));
    expectEqual(kept, { page: true, canvas: true, states: ['loading', 'ready'] }, 'page, canvas and states while the file opened');
  });

  await checks.check('the top bar holds still while the automatic copy is written', withHost, async (page) => {
    await open(page);
    await page.waitForSelector('[data-testid="save-state"][data-state="device"]');
    // Every state the indicator passes through, with where each top-bar control stands in it.
    await page.evaluate(() => {
      const indicator = document.querySelector('[data-testid="save-state"]');
      const place = () =>
        [...document.querySelectorAll('.planner-topbar__right > *')]
          .map((node) => {
            const box = node.getBoundingClientRect();
            return `${node.dataset.testid ?? node.className}:${box.left}+${box.width}`;
          })
          .join(' ');
      window.__places = [[indicator.dataset.state, place()]];
      new MutationObserver(() => window.__places.push([indicator.dataset.state, place()])).observe(indicator, { attributes: true, childList: true, subtree: true, characterData: true });
    });
    // A change of presentation is a change of the workspace: it is written at once.
    await page.click('[data-testid="experience-switch"] button[aria-pressed="false"]');
    await page.waitForFunction(() => window.__places.some(([state]) => state === 'updating') && window.__places.at(-1)[0] === 'device');
    const places = await page.evaluate(() => window.__places);
    expectEqual(places.filter(([, place]) => place !== places[0][1]), [], 'the top bar moved');
  });

  await checks.check('Escape and Ctrl+Z inside a field are left to the field', withHost, async (page) => {
    await open(page);
    // The automatic first calculation clears the selection when it stores its plan: let it finish first.
    await plannerIdle(page, { plan: 'harness' });
    await page.evaluate(() => {
      window.__keys = [];
      // Bubble phase, after the planner's own listener: what it did to the event.
      window.addEventListener('keydown', (event) => window.__keys.push([event.key, event.defaultPrevented]));
      window.__planner.getState().patch({ selectedCargoId: 'crate', selectedUnitId: 'crate:1' });
    });
    const field = page.getByTestId('probe-field');
    await field.click();
    await page.keyboard.press('End');
    await page.keyboard.type('xy');
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Escape');
    const kept = await store(page, () => [window.__planner.getState().selectedCargoId, window.__keys.filter(([key]) => key === 'z' || key === 'Escape')]);
    expectEqual(kept, ['crate', [['z', false], ['Escape', false]]], 'inside the field');
    if ((await field.inputValue()) === 'abcxy') throw new Error('the field did not undo its own typing');

    await page.getByTestId('project-name').click();
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Escape');
    const cleared = await store(page, () => [
      window.__planner.getState().selectedCargoId,
      window.__planner.getState().selectedUnitId,
      window.__keys.slice(-2),
    ]);
    expectEqual(cleared, [null, null, [['z', true], ['Escape', false]]], 'outside any field');
  });

  await checks.check('an update close request locks click, key and paste until the updates port reports an error', withHost, async (page) => {
    await open(page);
    const button = page.getByTestId('probe-button');
    await button.click();
    expectEqual(await button.getAttribute('data-clicks'), '1', 'clicks before');
    const field = page.getByTestId('probe-field');
    await field.click();
    const box = await button.boundingBox();

    // The first calculation stores a plan that is kept only in memory: the restart asks about it.
    await plannerIdle(page, { plan: 'harness' });
    await page.evaluate(() => window.__fakeHost.emit('desktop:close-requested', { requestId: '0123456789abcdef0123456789abcdef', reason: 'update' }));
    await page.waitForSelector('[data-testid="close-guard"][data-reason="restart"]');
    await page.getByRole('button', { name: 'Do not save and restart' }).click();
    await page.waitForSelector('[data-testid="app-shell"][data-update-applying="true"][aria-busy="true"]');
    const answered = await page.evaluate(() => window.__fakeHost.calls.filter((call) => call.command === 'host_respond_close').map((call) => call.args.input));
    expectEqual(answered, [{ requestId: '0123456789abcdef0123456789abcdef', decision: 'discard' }], 'answer to the host');

    const seen = await page.evaluate(() => {
      window.__seen = [];
      for (const name of ['click', 'keydown', 'paste']) document.addEventListener(name, () => window.__seen.push(name));
      return window.__seen;
    });
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await page.keyboard.type('q');
    await page.evaluate(() =>
      document.querySelector('[data-testid="probe-field"]').dispatchEvent(new ClipboardEvent('paste', { bubbles: true, cancelable: true })),
    );
    expectEqual(await page.evaluate(() => window.__seen), seen, 'events that reached the page');
    expectEqual(await button.getAttribute('data-clicks'), '1', 'clicks while locked');
    expectEqual(await field.inputValue(), 'abc', 'field while locked');

    await page.evaluate(() => window.__fakeHost.emit('desktop:update-status', { state: 'error', version: null, error: { code: 'network' } }));
    await page.waitForSelector('[data-testid="app-shell"]:not([data-update-applying])');
    await button.click();
    expectEqual(await button.getAttribute('data-clicks'), '2', 'clicks after the error');
  });

  await checks.check('one dialog at a time: opening another replaces it', withHost, async (page) => {
    await open(page);
    await page.evaluate(() => window.__planner.getState().openModal({ type: 'share' }));
    await page.waitForSelector('[data-testid="test-dialog"]');
    await page.evaluate(() => window.__planner.getState().openModal({ type: 'templates' }));
    await page.waitForFunction(() => document.querySelector('[data-testid="test-dialog"]')?.textContent === 'templates');
    expectEqual(await page.locator('dialog[open]').count(), 1, 'open dialogs');
    await page.keyboard.press('Escape');
    await page.waitForSelector('dialog[open]', { state: 'detached' });
    expectEqual(await store(page, () => window.__planner.getState().modal), null, 'modal after Escape');
  });

  await checks.check('"#linkport" is set and cleared in place, without a history entry', withHost, async (page) => {
    await open(page, '#linkport');
    const before = await page.evaluate(() => history.length);
    expectEqual(await store(page, () => window.__planner.getState().page), 'linkport', 'start page');
    await page.locator('.planner-nav__item[data-page="planner"]').click();
    expectEqual(await page.evaluate(() => [location.hash, history.length]), ['', before], 'after the planner');
    await page.evaluate(() => window.__planner.getState().showPage('linkport'));
    expectEqual(await page.evaluate(() => [location.hash, history.length]), ['#linkport', before], 'after the freight page');
    await page.locator('.planner-nav__item[data-page="projects"]').click();
    expectEqual(await page.evaluate(() => [location.hash, history.length]), ['', before], 'after the projects');
  });

  await checks.check('two box rows palletised on EUR pallets in a real worker replace the rows once applied', withHost, async (page) => {
    await open(page);
    // The automatic first calculation holds the toolbar while it runs: let it finish first.
    await plannerIdle(page, { plan: 'harness' });
    const carton = { id: 'carton', name: 'Carton', length: 40, width: 30, height: 30, quantity: 12, weight: 5, shape: 'box', color: '#9ba8d8', upright: true, stackable: true, floorOnly: false, note: '' };
    // The stored plan belonged to the old rows: it goes with them, as a cargo edit drops it.
    await writeWorkspace(page, (workspace, row) => ({ ...workspace, projects: [{ ...workspace.projects[0], cargo: [...workspace.projects[0].cargo, row] }], plans: {} }), carton);

    await page.getByRole('button', { name: 'Pallets', exact: true }).click();
    const dialog = page.getByTestId('pallet-planner');
    await dialog.waitFor();
    expectEqual(await dialog.locator('[data-row] input[type="checkbox"]:checked').count(), 2, 'rows chosen at first');
    // A length edited after the preset makes the pallet a custom one; the preset brings its spec back.
    const preset = dialog.getByTestId('pallet-preset');
    await dialog.locator('input[data-field="length"]').fill('110');
    expectEqual(await preset.evaluate((select) => select.selectedOptions[0].textContent), 'Custom pallet', 'preset after an edit');
    await preset.selectOption('eur12080');
    expectEqual(await dialog.locator('input[data-field="length"]').inputValue(), '120', 'length of the preset');

    await dialog.getByTestId('pallet-calculate').click();
    await dialog.getByTestId('pallet-preview').waitFor();
    const summary = await dialog.getByTestId('pallet-preview').locator('p').first().textContent();
    if (!/^Source units: 16; pallets: \d+; unplaced: 0$/.test(summary)) throw new Error(`preview summary: ${summary}`);
    await page.screenshot({ path: path.join(outDir, 'pallet-planner.png'), fullPage: true });
    await dialog.getByTestId('pallet-apply').click();
    await dialog.waitFor({ state: 'detached' });
    const cargo = await store(page, () => window.__planner.getState().workspace.projects[0].cargo.map((row) => [row.pallet !== undefined, row.quantity]));
    if (cargo.length === 0 || !cargo.every(([pallet, quantity]) => pallet && quantity === 1)) throw new Error(`cargo after apply: ${JSON.stringify(cargo)}`);
    await lastToast(page, 'Pallets saved. Calculate their positions in the vehicle.');

    // A pallet row opens its details: a measured support area is saved on the row.
    const first = await store(page, () => window.__planner.getState().workspace.projects[0].cargo[0].name);
    await page.getByRole('button', { name: `Edit ${first}`, exact: true }).click();
    const details = page.getByTestId('pallet-details');
    await details.waitFor();
    await page.screenshot({ path: path.join(outDir, 'pallet-details.png') });
    await details.locator('input[data-field="bearingArea"]').fill('9601');
    await details.getByTestId('pallet-details-save').click();
    await details.getByRole('alert').waitFor();
    expectEqual(await details.getByRole('alert').textContent(), 'The measured support area must be positive and no greater than the pallet footprint.', 'refusal');
    await details.locator('input[data-field="bearingArea"]').fill('1200');
    await details.getByTestId('pallet-details-save').click();
    await details.waitFor({ state: 'detached' });
    expectEqual(await store(page, () => window.__planner.getState().workspace.projects[0].cargo[0].bearingArea), 1200, 'support area');
  });

  await checks.check('a toast follows a language switch and closes on its button', withHost, async (page) => {
    await open(page);
    // The automatic first calculation shows its own toast: let it come first.
    await plannerIdle(page, { plan: 'harness' });
    await page.evaluate(() => window.__planner.getState().notify('Рабочая область изменилась. Запрос остановлен.'));
    expectEqual(await page.textContent('[data-testid="toast"]'), 'The workspace changed. The request was stopped.', 'English');
    await page.getByRole('button', { name: 'Close notification' }).click();
    await page.waitForSelector('[data-testid="toast"]', { state: 'detached' });
  });

  const experienceOf = (page) => page.getAttribute('[data-testid="planner"]', 'data-experience');
  const recalculations = (page, id) =>
    store(page, (project) => (window.__planner.getState().workspace.histories?.[project]?.entries ?? []).filter((e) => e.reason === 'Пересчитана загрузка').length, id);

  await checks.check('a new installation opens in simple mode on the start screen; "Full mode" leaves it', withHost, async (page) => {
    await open(page, '?newcomer');
    expectEqual(await experienceOf(page), 'start', 'first screen');
    expectEqual(await page.textContent('.planner-start__title'), 'Where shall we start loading?', 'heading');
    const pressed = () => page.locator('[data-testid="experience-switch"] button[aria-pressed="true"]').textContent();
    expectEqual(await pressed(), 'Simple mode', 'pressed mode');
    expectEqual(await store(page, () => window.__planner.getState().plannerExperience), 'simple', 'preference of a new workspace');
    await page.getByRole('button', { name: 'Full mode' }).click();
    await page.waitForSelector('[data-testid="planner"][data-experience="full"]');
    expectEqual(await pressed(), 'Full mode', 'pressed mode after the switch');
    expectEqual(await page.textContent('[data-testid="project-name"]'), 'Harness project', 'the placeholder project is shown');
    await page.screenshot({ path: path.join(outDir, 'planner-full-page.png'), fullPage: true });
  });

  await checks.check('"Load demo data" replaces the placeholder project and calculates once, at once', withHost, async (page) => {
    await open(page, '?newcomer');
    await page.getByRole('button', { name: /Load demo data/ }).click();
    await page.waitForSelector('[data-testid="simple-result"][data-state="current"]');
    const projects = await store(page, () => window.__planner.getState().workspace.projects.map((p) => [p.name, p.cargo.length]));
    expectEqual(projects, [['Training example: 30 boxes in a van', 1]], 'projects');
    const id = await store(page, () => window.__planner.getState().workspace.activeId);
    expectEqual(await recalculations(page, id), 1, 'calculations');
    expectEqual(await experienceOf(page), 'simple', 'layout');
    const status = await page.textContent('[data-testid="simple-status"]');
    if (!/^Placed \d+ of 30 cargo units in 1 transport units\.$/.test(status)) throw new Error(`status ${JSON.stringify(status)}`);
    await page.screenshot({ path: path.join(outDir, 'planner-simple-demo.png'), fullPage: true });
  });

  for (const [experience, calculates] of [['simple', false], ['full', true]]) {
    await checks.check(`a stored workspace in ${experience} mode ${calculates ? 'calculates at once' : 'never calculates on its own'}`, withRecovery(recoveryCopy(experience)), async (page) => {
      await open(page);
      expectEqual([await experienceOf(page), await page.textContent('[data-testid="project-name"]')], [experience, 'Stored project'], 'restored');
      if (calculates) {
        await page.waitForFunction(() => window.__planner.getState().workspace.plans.p1 !== undefined);
        expectEqual(await recalculations(page, 'p1'), 1, 'automatic calculation');
        return;
      }
      await page.evaluate(() => {
        window.__ran = window.__planner.getState().run.calculating;
        window.__planner.subscribe((state) => {
          if (state.run.calculating) window.__ran = true;
        });
        // A toast lives 4.2 s: well past the delay of the automatic first calculation.
        window.__planner.getState().notify('Сначала добавьте груз');
      });
      await page.waitForSelector('[data-testid="toast"]', { state: 'detached' });
      expectEqual(await store(page, () => [window.__ran, window.__planner.getState().workspace.plans.p1 === undefined]), [false, true], 'ran, no plan');
    });
  }

  await checks.check('while a recovery password is awaited the mirrored experience is shown; after unlocking the snapshot\'s wins and is mirrored', withRecovery(
    { revision: 1, fileName: 'workspace.quillabrandt', savedDigest: null, savedAt: '2026-01-01T00:00:00.000Z', envelope: golden('encrypted.json') },
    { 'quillabrandt.planner-experience.v1': 'simple' },
  ), async (page) => {
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(address);
    await page.waitForFunction(() => window.__planner?.getState().session()?.bootstrap === 'unlock');
    expectEqual(await store(page, () => window.__planner.getState().experience), { experience: 'simple', firstRun: false, settled: false }, 'while locked');
    expectEqual(await page.locator('.planner-recent').count(), 0, 'recent projects of the full mode');
    const opened = await store(page, (password) => window.__planner.getState().session().unlock(password), GOLDEN_PASSWORD);
    expectEqual(opened, { status: 'opened' }, 'unlock');
    await page.waitForSelector('[data-testid="planner"][data-state="ready"][data-experience="full"]');
    await page.waitForFunction(() => localStorage.getItem('quillabrandt.planner-experience.v1') === 'full');
  });

  await checks.check('project settings: imperial keeps the plan and shows inches; a rename drops it', withHost, async (page) => {
    await open(page);
    await plannerIdle(page, { plan: 'harness' });
    await page.getByTestId('project-settings').click();
    await page.getByLabel('Inches and pounds').check();
    // The dialog's own lengths follow the unit chosen in it.
    await page.getByText('Loading technology and stability').click();
    await page.getByText(/^Gap from walls, in$/).waitFor();
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await page.waitForSelector('[data-testid="project-settings-form"]', { state: 'detached' });
    await lastToast(page, 'Project data updated');
    const kept = await store(page, () => {
      const s = window.__planner.getState();
      return [s.workspace.projects[0].unitSystem, s.workspace.plans.harness !== undefined, s.undoStack.past.length];
    });
    expectEqual(kept, ['imperial', true, 0], 'unit system, plan kept, no undo');
    const volume = await page.textContent('[data-card="volume"] .planner-summary__value');
    if (!volume.includes('ft³')) throw new Error(`volume card ${JSON.stringify(volume)}`);
    expectEqual(await page.textContent('[data-testid="plan-status"]'), 'Plan calculated', 'status');

    await page.getByTestId('project-settings').click();
    await page.getByLabel('Project Name').fill('Renamed');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await page.waitForSelector('[data-testid="project-settings-form"]', { state: 'detached' });
    expectEqual(await page.textContent('[data-testid="project-name"]'), 'Renamed', 'name');
    expectEqual(await store(page, () => window.__planner.getState().workspace.plans.harness === undefined), true, 'plan dropped');
    expectEqual(await page.textContent('[data-testid="plan-status"]'), 'Draft', 'status after the rename');
  });

});
