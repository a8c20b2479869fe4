// The new user's scenario in the real program under Xvfb, driven through
// WebKitWebDriver with real input: each planner and file feature adds its
// step here. Step 1: a first start shows the start screen in simple mode,
// and "Start a new project" opens the cargo form. Step 2: two cargo rows
// through the form. Step 3: the 40HC quick preset with "Apply and
// calculate". Step 4: the simple result of that calculation. Step 5: the
// stage shows every placed unit and the vehicle figures a fill rate, then the
// checks of the plan through "Show detailed checks". Step 6: undo and redo
// from the keyboard and from the list's buttons. Step 7: My Projects and the
// cargo catalogue. Step 8: a second project whose units the packer's
// passes alone leave over (pallets, crates and drums in one 40HC) gets
// every unit placed. Step 9 (languageStep): German chosen at run time, read
// on the planner's heading buttons and the plan check, then English again.
// Usage: node newcomer.e2e.mjs <quillabrandt binary> <output dir>
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { FACE_STATE_SOURCE, QUIET_MS } from './harness/chinese-face.mjs';
import { CheckList, withHostSession } from './host-session.mjs';

const [binary, outDir] = process.argv.slice(2);
const checks = new CheckList('newcomer');

await withHostSession(binary, checks, async (session) => {
  let faceAtStart = null;
  await checks.check('step 1: a first start opens the start screen in simple mode; "Start a new project" opens the cargo form', async () => {
    const state = await session.waitFor(
      'the start screen',
      `if (document.querySelector('.fatal')) return 'fatal';
       const planner = document.querySelector('[data-testid="planner"]');
       if (!planner || planner.dataset.state !== 'ready') return null;
       // The start screen is up once its mark is made, after it is drawn: the
       // page can hold it a moment before.
       const marked = performance.getEntriesByName('start:screen').length > 0;
       return planner.dataset.experience !== 'start' || marked ? planner.dataset.experience : null;`,
    );
    if (state !== 'start') throw new Error(`the planner shows ${JSON.stringify(state)}`);
    // Read at once: the face may load once the screen has been left alone for the quiet time.
    faceAtStart = await session.execute(
      `return { ...(${FACE_STATE_SOURCE})(), sinceScreen: performance.now() - performance.getEntriesByName('start:screen')[0].startTime };`,
    );
    const pressed = await session.execute(`return document.querySelector('[data-testid="experience-switch"] [aria-pressed="true"]').textContent`);
    if (pressed !== 'Simple mode') throw new Error(`the pressed mode is ${JSON.stringify(pressed)}`);
    writeFileSync(path.join(outDir, 'newcomer-1-start.png'), await session.screenshot());
    await session.pointerClick(await session.waitForElement('[data-testid="start-new"]'));
    await session.waitForElement('[data-testid="cargo-form"]');
    const shown = await session.execute(
      `const p = document.querySelector('[data-testid="planner"]'); return [p.dataset.experience, document.querySelector('[data-testid="project-name"]').textContent]`,
    );
    if (JSON.stringify(shown) !== JSON.stringify(['simple', 'New upload'])) throw new Error(`after the start: ${JSON.stringify(shown)}`);
  });

  await checks.check('the start leaves the Chinese face out in English: unloaded while the start screen is up, then the switcher\'s word shows in it', async () => {
    // Asked during the start (the switcher's select laid out with it, say), it is no longer unloaded when the screen is up.
    if (faceAtStart === null) throw new Error('the start screen was not read');
    if (faceAtStart.sinceScreen < QUIET_MS && (faceAtStart.face !== 'unloaded' || faceAtStart.wordShown)) throw new Error(`at the start screen: ${JSON.stringify(faceAtStart)}`);
    if (faceAtStart.sinceScreen >= QUIET_MS) console.log(`info - the start screen read ${Math.round(faceAtStart.sinceScreen)} ms after it was up: too late to tell`);
    const state = await session.waitFor(
      'the Chinese face loaded',
      `const state = (${FACE_STATE_SOURCE})();
       return state.face === 'loaded' && state.wordShown ? state : null;`,
    );
    if (!state.wordFont.includes('Noto Sans SC')) throw new Error(`the word's font ${state.wordFont}`);
  });

  const CTRL = '\uE009';
  const SHIFT = '\uE008';
  /** Presses keys together (modifiers first), then lets them go in reverse. */
  const chord = (...keys) =>
    session.perform([
      {
        type: 'key',
        id: 'keyboard',
        actions: [...keys.map((value) => ({ type: 'keyDown', value })), ...[...keys].reverse().map((value) => ({ type: 'keyUp', value }))],
      },
    ]);
  /** Replaces a field's text by typing, as a user selecting it first would. */
  /** Brings an element into view (the form scrolls inside its dialog), then clicks it with the pointer. */
  const clickOn = async (selector) => {
    const element = await session.waitForElement(selector);
    await session.execute(`document.querySelector(${JSON.stringify(selector)}).scrollIntoView({ block: 'center' })`);
    await session.pointerClick(element);
    return element;
  };
  const typeInto = async (selector, text) => {
    const field = await clickOn(selector);
    await chord(CTRL, 'a');
    await session.sendKeys(field, text);
  };
  const rowNames = () => session.execute(`return [...document.querySelectorAll('[data-testid="cargo-row"] strong')].map((e) => e.textContent)`);
  const placedMarks = () => session.execute(`return [...document.querySelectorAll('[data-testid="placed"]')].map((e) => e.textContent)`);
  const footer = () => session.execute(`return document.querySelector('[data-testid="cargo-footer"]').textContent`);

  await checks.check('step 2: the first row in the form the start opened, the second through "Add"; the list and its footer show them', async () => {
    const rows = [
      ['Crate', '120', '80', '100', '4', '50'],
      ['Carton', '60', '40', '40', '10', '12.5'],
    ];
    for (const [index, [name, length, width, height, quantity, weight]] of rows.entries()) {
      if (index > 0) await session.pointerClick(await session.waitForElement('[data-testid="cargo-add"]'));
      await session.waitForElement('[data-testid="cargo-form"]');
      await typeInto('[data-testid="cargo-form"] input[name="name"]', name);
      await typeInto('[data-testid="cargo-form"] input[name="length"]', length);
      await typeInto('[data-testid="cargo-form"] input[name="width"]', width);
      await typeInto('[data-testid="cargo-form"] input[name="height"]', height);
      await typeInto('[data-testid="cargo-form"] input[name="quantity"]', quantity);
      await typeInto('[data-testid="cargo-form"] input[name="weight"]', weight);
      await clickOn('[data-testid="cargo-form"] button[type="submit"]');
      await session.waitFor('the form to close', `return document.querySelector('[data-testid="cargo-form"]') === null`);
    }
    const names = await rowNames();
    if (JSON.stringify(names) !== JSON.stringify(['Crate', 'Carton'])) throw new Error(`rows ${JSON.stringify(names)}`);
    const text = await footer();
    // 4 crates of 0.96 m³ and 10 cartons of 0.096 m³.
    if (!text.includes('2 of 2 items') || !text.includes('14 units') || !text.includes('4.8')) throw new Error(`footer ${JSON.stringify(text)}`);
    writeFileSync(path.join(outDir, 'newcomer-2-cargo.png'), await session.screenshot());
  });

  await checks.check('step 3: the 40HC quick preset and "Apply and calculate"', async () => {
    await clickOn('#planner-tab-equipment');
    await clickOn('.equipment-form[data-presentation="simple"] .transport-tile[data-preset="40hc"]');
    await session.waitFor('the 40HC chosen', `return document.querySelector('.transport-tile[data-preset="40hc"]')?.getAttribute('aria-pressed') === 'true' || null`);
    writeFileSync(path.join(outDir, 'newcomer-3-transport.png'), await session.screenshot());
    await clickOn('.equipment-form[data-presentation="simple"] .equipment-actions button');
  });

  let placed;
  await checks.check('step 4: the simple result reads every unit placed in one vehicle; the list shows the marks', async () => {
    const status = await session.waitFor(
      'the simple result',
      `const r = document.querySelector('[data-testid="simple-result"]');
       return r && r.dataset.state === 'current' ? document.querySelector('[data-testid="simple-status"]').textContent : null;`,
      60000,
    );
    if (status !== 'Placed 14 of 14 cargo units in 1 transport units.') throw new Error(`status ${JSON.stringify(status)}`);
    const transport = await session.execute(`return document.querySelector('[data-testid="simple-facts"]').textContent`);
    if (!transport.includes('40′ High Cube')) throw new Error(`facts ${JSON.stringify(transport)}`);
    await clickOn('#planner-tab-cargo');
    placed = await session.waitFor('the placed marks', `const m = [...document.querySelectorAll('[data-testid="placed"]')].map((e) => e.textContent); return m.length === 2 ? m : null`);
    if (JSON.stringify(placed) !== JSON.stringify(['4/4', '10/10'])) throw new Error(`placed ${JSON.stringify(placed)}`);
    writeFileSync(path.join(outDir, 'newcomer-4-plan.png'), await session.screenshot());
  });

  await checks.check('step 5: the stage shows every placed unit; the vehicle figures show a fill rate', async () => {
    // WebKitGTK under Xvfb may have no WebGL: then the scene falls back to the top plan. Either shows all 14.
    const shown = await session.waitFor(
      'every placed unit on the stage',
      `const stage = document.querySelector('.plan-stage .scene-stage');
       if (stage && stage.dataset.cargoVisibleUnits === '14') return 'scene';
       const plan = document.querySelectorAll('.plan-stage .scene-fallback svg[aria-label="Top loading view"] g[data-unit-id]');
       return plan.length === 14 ? 'top plan' : null;`,
      60000,
    );
    console.log(`info - step 5 stage: ${shown}`);
    const units = await session.execute(`return document.querySelector('[data-testid="stage-units"]').textContent`);
    if (units !== '14 units') throw new Error(`stage line ${JSON.stringify(units)}`);
    const fill = await session.execute(`return document.querySelector('[data-testid="fill-rate"]').textContent`);
    if (!/^\d+(\.\d)?%$/.test(fill) || fill === '0%') throw new Error(`fill rate ${JSON.stringify(fill)}`);
    writeFileSync(path.join(outDir, 'newcomer-5-stage.png'), await session.screenshot());
  });

  await checks.check('step 5 (checks): "Show detailed checks" opens the geometry and every unit placed as satisfied', async () => {
    await clickOn('[data-testid="show-checks"]');
    await session.waitFor('the checks tab', `return document.querySelector('#planner-tab-checks')?.getAttribute('aria-selected') === 'true' || null`);
    const rows = await session.waitFor(
      'the summary rows',
      `const rows = ['geometry', 'placed'].map((key) => document.querySelector('[data-testid="check-' + key + '"]'));
       return rows.every((row) => row && row.dataset.satisfied === 'true') ? rows.map((row) => row.textContent) : null;`,
    );
    if (!rows[0].startsWith('Dimensions, intersections and support')) throw new Error(`geometry row ${JSON.stringify(rows[0])}`);
    if (!rows[1].startsWith('All cargo placed') || !rows[1].includes('14 of 14 places in the plan')) throw new Error(`placed row ${JSON.stringify(rows[1])}`);
    writeFileSync(path.join(outDir, 'newcomer-5-checks.png'), await session.screenshot());
    // Back on the cargo list, where the next step reads its marks.
    await session.pointerClick(await session.waitForElement('#planner-tab-cargo'));
  });

  await checks.check('step 6: Ctrl+Z and Ctrl+Shift+Z outside a field, then the list buttons, undo and redo with the same plan', async () => {
    // The last change before the calculation is the transport of step 3: undoing it leaves both rows without a plan.
    const undone = `return document.querySelectorAll('[data-testid="cargo-row"]').length === 2 && document.querySelectorAll('[data-testid="placed"]').length === 0`;
    const redone = `const m = [...document.querySelectorAll('[data-testid="placed"]')].map((e) => e.textContent); return m.length === 2 ? m : null`;
    // The focus on the page's heading, outside any field (brought into view: the simple page is long).
    await clickOn('[data-testid="project-name"]');
    await chord(CTRL, 'z');
    await session.waitFor('the undo from the keyboard', undone);
    await chord(CTRL, SHIFT, 'z');
    const again = await session.waitFor('the redo from the keyboard', redone);
    if (JSON.stringify(again) !== JSON.stringify(placed)) throw new Error(`placed after the redo ${JSON.stringify(again)}`);
    await clickOn('[data-testid="cargo-undo"]');
    await session.waitFor('the undo button', undone);
    await clickOn('[data-testid="cargo-redo"]');
    const back = await session.waitFor('the redo button', redone);
    if (JSON.stringify(back) !== JSON.stringify(placed)) throw new Error(`placed after the redo button ${JSON.stringify(back)}`);
    const label = await session.execute(`return document.querySelector('[data-testid="calculate"]').textContent`);
    if (label !== 'Recalculate') throw new Error(`the plan is not current again: ${JSON.stringify(label)}`);
  });

  await checks.check('step 7: My Projects lists the project; "Save project cargo" fills the catalogue once', async () => {
    await clickOn('.planner-nav__item[data-page="projects"]');
    const cards = await session.waitFor(
      'the project cards',
      `const cards = [...document.querySelectorAll('[data-testid="project-card"] h3')].map((e) => e.textContent); return cards.length ? cards : null`,
    );
    if (JSON.stringify(cards) !== JSON.stringify(['New upload'])) throw new Error(`cards ${JSON.stringify(cards)}`);
    await clickOn('.planner-nav__item[data-page="catalog"]');
    await clickOn('[data-testid="catalog-empty"] button');
    const tiles = `const tiles = [...document.querySelectorAll('[data-testid="catalog-item"] h3')].map((e) => e.textContent); return tiles.length ? tiles : null`;
    const saved = await session.waitFor('the catalogue tiles', tiles);
    if (JSON.stringify(saved) !== JSON.stringify(['Crate', 'Carton'])) throw new Error(`tiles ${JSON.stringify(saved)}`);
    await clickOn('[data-testid="catalog-page"] .pages-heading__actions button');
    await session.waitFor(
      'the nothing-new toast',
      `return document.querySelector('[data-testid="toast"]')?.textContent === 'All these cargo items are already in the catalog' || null`,
    );
    writeFileSync(path.join(outDir, 'newcomer-7-catalog.png'), await session.screenshot());
  });

  await checks.check('step 8: a new project of 20 pallets, 12 crates and 6 drums in one 40HC places all 38 units', async () => {
    await clickOn('.planner-nav__item[data-page="projects"]');
    await clickOn('[data-testid="projects-page"] .pages-heading__actions .planner-button--primary');
    await clickOn('.planner-nav__item[data-page="planner"]');
    const rows = [
      ['Euro pallets', 'box', '120', '80', '140', '20', '450', true],
      ['Wooden crates', 'box', '100', '100', '90', '12', '300', true],
      ['Steel drums', 'bucket', '60', null, '90', '6', '180', false],
    ];
    for (const [index, [name, shape, length, width, height, quantity, weight, stackable]] of rows.entries()) {
      const start = index === 0 ? await session.execute(`return document.querySelector('[data-testid="start-new"]') !== null`) : false;
      await clickOn(start ? '[data-testid="start-new"]' : '[data-testid="cargo-add"]');
      await session.waitForElement('[data-testid="cargo-form"]');
      await typeInto('[data-testid="cargo-form"] input[name="name"]', name);
      if (shape !== 'box') await clickOn(`[data-testid="cargo-form"] input[type="radio"][value="${shape}"]`);
      await typeInto('[data-testid="cargo-form"] input[name="length"]', length);
      if (width !== null) await typeInto('[data-testid="cargo-form"] input[name="width"]', width);
      await typeInto('[data-testid="cargo-form"] input[name="height"]', height);
      await typeInto('[data-testid="cargo-form"] input[name="quantity"]', quantity);
      await typeInto('[data-testid="cargo-form"] input[name="weight"]', weight);
      if (!stackable) {
        await clickOn('[data-testid="cargo-form"] button[aria-expanded="false"]');
        const box = '[data-testid="cargo-form"] .cargo-form__rules .cargo-form__check input[type="checkbox"]';
        if (await session.execute(`return document.querySelector(${JSON.stringify(box)}).checked`)) await clickOn(box);
      }
      await clickOn('[data-testid="cargo-form"] button[type="submit"]');
      await session.waitFor('the form to close', `return document.querySelector('[data-testid="cargo-form"]') === null`);
    }
    const names = await rowNames();
    if (JSON.stringify(names) !== JSON.stringify(['Euro pallets', 'Wooden crates', 'Steel drums'])) throw new Error(`rows ${JSON.stringify(names)}`);
    await clickOn('#planner-tab-equipment');
    await clickOn('.equipment-form[data-presentation="simple"] .transport-tile[data-preset="40hc"]');
    await session.waitFor('the 40HC chosen', `return document.querySelector('.transport-tile[data-preset="40hc"]')?.getAttribute('aria-pressed') === 'true' || null`);
    await clickOn('.equipment-form[data-presentation="simple"] .equipment-actions button');
    const status = await session.waitFor(
      'the simple result',
      `const r = document.querySelector('[data-testid="simple-result"]');
       return r && r.dataset.state === 'current' ? document.querySelector('[data-testid="simple-status"]').textContent : null;`,
    );
    if (status !== 'Placed 38 of 38 cargo units in 1 transport units.') throw new Error(`status ${JSON.stringify(status)}`);
    await clickOn('#planner-tab-cargo');
    const marks = await session.waitFor('the placed marks', `const m = [...document.querySelectorAll('[data-testid="placed"]')].map((e) => e.textContent); return m.length === 3 ? m : null`);
    if (JSON.stringify(marks) !== JSON.stringify(['20/20', '12/12', '6/6'])) throw new Error(`placed ${JSON.stringify(marks)}`);
    writeFileSync(path.join(outDir, 'newcomer-8-completed.png'), await session.screenshot());
  });

  await languageStep(session, clickOn);
});
checks.finish();

/**
 * Step 9: German chosen in the top bar while the program runs; the planner's
 * heading buttons and the plan check then read in German, with nothing left
 * in English. English and the simple mode are chosen again afterwards.
 */
async function languageStep(session, clickOn) {
  const choose = async (code) => {
    await clickOn('.language-switcher__select');
    await session.click(await session.element(`.language-switcher__select option[value="${code}"]`));
    await session.waitFor(`the page in ${code}`, `return document.documentElement.lang === ${JSON.stringify(code)} && !document.querySelector('.language-switcher__select').disabled`);
  };
  const texts = (selectors) => session.execute(`return ${JSON.stringify(selectors)}.map((s) => document.querySelector(s)?.textContent.trim() ?? null)`);
  const HEADING = ['[data-testid="export-button"]', '[data-testid="calculate"]', '[data-testid="find-transport"]', '[data-testid="pallets-open"]', '[data-testid="personal-ai"]', '[data-testid="load-history"]', '[data-testid="improve"]'];
  const CHECK = ['[data-testid="checks-tab"] h3', '[data-testid="check-geometry"] strong', '[data-testid="check-placed"] strong', '[data-testid="check-placed"] p'];
  await checks.check('step 9: German chosen at run time: the heading buttons and the plan check read in German', async () => {
    await clickOn('.planner-nav__item[data-page="planner"]');
    await clickOn('[data-testid="experience-switch"] button:nth-child(2)');
    await session.waitForElement('[data-testid="planner"][data-experience="full"] [data-testid="find-transport"]');
    await choose('de');
    const heading = await texts(HEADING);
    const expected = ['Exportieren', 'Neu berechnen', 'Transport finden', 'Paletten', 'Persönliche KI', /^Ladeverlauf · v\d+$/, 'Anordnung verbessern'];
    const wrong = heading.filter((text, index) => (expected[index] instanceof RegExp ? !expected[index].test(text ?? '') : text !== expected[index]));
    if (wrong.length > 0) throw new Error(`the heading buttons read ${JSON.stringify(heading)}`);
    await clickOn('#planner-tab-checks');
    const check = await session.waitFor('the plan check', `const t = ${JSON.stringify(CHECK)}.map((s) => document.querySelector(s)?.textContent ?? null); return t.every((x) => x !== null) && t`);
    if (JSON.stringify(check) !== JSON.stringify(['Plancheck', 'Abmessungen, Überschneidungen und Auflage', 'Gesamte Ladung platziert', '38 von 38 Packstücken im Plan'])) {
      throw new Error(`the plan check reads ${JSON.stringify(check)}`);
    }
    writeFileSync(path.join(outDir, 'newcomer-9-german.png'), await session.screenshot());
    await choose('en');
    await clickOn('#planner-tab-cargo');
    await clickOn('[data-testid="experience-switch"] button:nth-child(1)');
    await session.waitForElement('[data-testid="planner"][data-experience="simple"]');
  });
}
