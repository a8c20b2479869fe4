// "My Space" in the real program as a new user, under Xvfb: the product
// page, the real GTK choosers driven by the chooser helper. Save as puts the
// workspace on disk, Open workspace brings it back after the close guard, an
// encrypted save then Lock workspace ends in the unlock view (a wrong
// password shows the decoder's sentence, the right one opens), the password
// view of a file is left with Cancel, the close button and Escape (the
// workspace shown before comes back), a table of malformed and oversized
// files is refused each with its own sentence, and with both recovery slots
// damaged before the start the corrupt notice saves the original copy byte
// for byte. A screenshot of every view goes to the output
// folder.
// Usage: node my-space.e2e.mjs <quillabrandt binary> <output dir>
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { GtkChooser, startAccessibilityBus } from './gtk-chooser.mjs';
import { waitUntil } from './host-window.mjs';
import { CheckList, endProgram, equal, withHostSession } from './host-session.mjs';

const [binary, output] = process.argv.slice(2);
const checks = new CheckList('my space e2e');
const PASSWORD = 'correct horse battery';
const WRONG_PASSWORD = 'Wrong password or damaged workspace file. Your data has not changed.';
const DAMAGED = 'The Quillabrandt workspace file is damaged. Your data has not changed.';
const NEWER = 'This workspace file version is not supported. Update Quillabrandt.';
const ROWS_LIMIT = 'A project can contain up to 500 cargo items.';
const UNITS_LIMIT = 'A project can contain up to 2500 source units, including pallet contents.';
const recoveryFolder = (home) => path.join(home, 'data', 'com.quillabrandt.desktop', 'recovery');

async function shot(session, name) {
  if (!output) return;
  mkdirSync(output, { recursive: true });
  writeFileSync(path.join(output, `my-space-${name}.png`), await session.screenshot());
}

/** The visible button whose text is exactly `text` (the topmost dialog's first). */
async function button(session, text) {
  await session.waitFor(`the button ${text}`, `return [...document.querySelectorAll('button')].some((b) => b.textContent === ${JSON.stringify(text)} && !b.disabled && b.offsetParent !== null);`);
  const found = await session.call('POST', '/elements', { using: 'xpath', value: `//button[normalize-space(.)=${JSON.stringify(text)}]` });
  const visible = [];
  for (const element of found) {
    const id = Object.values(element)[0];
    if (await session.call('GET', `/element/${id}/displayed`)) visible.push(id);
  }
  if (visible.length === 0) throw new Error(`no visible button ${text}`);
  return visible[visible.length - 1];
}

const clickButton = async (session, text) => session.click(await button(session, text));
const view = (session) => session.execute('return document.querySelector("[data-testid=workspace-panel] [data-view]")?.dataset.view ?? null;');
const waitView = (session, expected) => session.waitFor(`the ${expected} view`, `return document.querySelector("[data-testid=workspace-panel] [data-view]")?.dataset.view === ${JSON.stringify(expected)};`);
const panelClosed = (session) => session.waitFor('the panel to close', 'return document.querySelector("[data-testid=workspace-panel]") === null;');
const projects = (session) => session.execute('return document.querySelectorAll(".planner-recent__item").length;');

async function ready(session) {
  await session.call('POST', '/timeouts', { script: 60000 });
  await session.waitFor('the planner', `if (document.querySelector('.fatal')) return 'fatal'; return document.querySelector('[data-testid="planner"]')?.dataset.state === 'ready';`, 60000);
  // A new user starts on the start screen; the full mode shows the page with the recent projects this suite counts.
  if ((await session.execute('return document.querySelector("[data-testid=planner]").dataset.experience;')) === 'start') {
    await session.click(await session.waitForElement('[data-testid="experience-switch"] button:nth-child(2)'));
    await session.waitForElement('[data-testid="planner"][data-experience="full"]');
  }
}

async function openPanel(session) {
  await session.click(await session.waitForElement('[data-testid="workspace-file-button"]:not([disabled])'));
  await waitView(session, 'manage');
}

async function saveThroughChooser(session, target) {
  await clickButton(session, 'Save file');
  const chooser = await GtkChooser.waitOpen();
  await chooser.choose(target);
  await panelClosed(session);
  await waitUntil(`${target} on disk`, () => existsSync(target));
}

const bus = startAccessibilityBus();
let home;
let torn;
try {
  await withHostSession(binary, checks, async (session, info) => {
    home = info.home;
    await ready(session);
    const mine = path.join(home, 'Mine.quillabrandt');
    const sealed = path.join(home, 'Sealed.quillabrandt');

    await checks.check('My Space, then Save as: the file is on disk', async () => {
      await openPanel(session);
      await shot(session, 'manage');
      await clickButton(session, 'Save as');
      await waitView(session, 'save');
      await shot(session, 'save');
      await saveThroughChooser(session, mine);
      if (!readFileSync(mine, 'utf8').startsWith('{"format":"tessmorvelle-workspace-file"')) throw new Error('not a workspace file');
    });

    await checks.check('Open workspace brings the saved workspace back after the close guard', async () => {
      await session.click(await session.element('.planner-recent button[aria-label="New project"]'));
      await waitUntil('the second project', async () => (await projects(session)) === 2);
      await openPanel(session);
      await clickButton(session, 'Open workspace');
      await clickButton(session, 'Do not save and open');
      const chooser = await GtkChooser.waitOpen();
      await chooser.choose(mine);
      await panelClosed(session);
      await waitUntil('one project again', async () => (await projects(session)) === 1);
    });

    await checks.check('an encrypted save, then Lock workspace, ends in the unlock view', async () => {
      await openPanel(session);
      await clickButton(session, 'Save as');
      await waitView(session, 'save');
      await session.click(await session.element('[data-testid="workspace-panel"] input[type="checkbox"]:not([name])'));
      await session.sendKeys(await session.waitForElement('[data-testid="workspace-panel"] input[name="password"]'), PASSWORD);
      await session.sendKeys(await session.element('[data-testid="workspace-panel"] input[name="repeat"]'), PASSWORD);
      await saveThroughChooser(session, sealed);
      if (readFileSync(sealed, 'utf8').includes('"data":')) throw new Error('the sealed file holds plain data');
      await openPanel(session);
      await clickButton(session, 'Lock workspace');
      await waitUntil('the unlock view after the reload', async () => {
        try {
          return (await view(session)) === 'unlock';
        } catch {
          return false;
        }
      }, 60000);
      await shot(session, 'unlock');
    });

    await checks.check('a wrong password shows the decoder\'s sentence; the right one opens', async () => {
      const field = await session.waitForElement('[data-testid="workspace-panel"] input[type="password"]');
      await session.sendKeys(field, 'not the password');
      await clickButton(session, 'Open workspace');
      await session.waitFor('the refusal', `return [...document.querySelectorAll('[data-testid=workspace-panel] [role=alert]')].some((e) => e.textContent === ${JSON.stringify(WRONG_PASSWORD)});`, 60000);
      await shot(session, 'wrong-password');
      await session.execute('const f = document.querySelector("[data-testid=workspace-panel] input[type=password]"); f.select(); return true;');
      await session.call('POST', `/element/${field}/clear`, {});
      await session.sendKeys(field, PASSWORD);
      await clickButton(session, 'Open workspace');
      await panelClosed(session);
      await ready(session);
      equal(await projects(session), 1, 'projects');
    });

    // Each way out of the password view ends the open: the workspace shown before comes back.
    const leaves = [
      ['Cancel after a wrong password', async () => {
        await session.sendKeys(await session.waitForElement('[data-testid="workspace-panel"] input[type="password"]'), 'not the password');
        await clickButton(session, 'Open workspace');
        await session.waitFor('the refusal', `return [...document.querySelectorAll('[data-testid=workspace-panel] [role=alert]')].some((e) => e.textContent === ${JSON.stringify(WRONG_PASSWORD)});`, 60000);
        await clickButton(session, 'Cancel');
      }],
      ['the close button', async () => session.click(await session.waitForElement('dialog[open] .modal__close'))],
      ['Escape', async () => session.perform([{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }] }])],
    ];
    for (const [way, leave] of leaves) {
      await checks.check(`the password view of a file is left with ${way}, and the workspace before is shown again`, async () => {
        const before = await projects(session);
        await session.click(await session.element('.planner-recent button[aria-label="New project"]'));
        await waitUntil('one more project', async () => (await projects(session)) === before + 1, 10000);
        await openPanel(session);
        await clickButton(session, 'Open workspace');
        await clickButton(session, 'Do not save and open');
        const chooser = await GtkChooser.waitOpen();
        await chooser.choose(sealed);
        await waitView(session, 'unlock');
        await leave();
        await panelClosed(session);
        await ready(session);
        equal(await projects(session), before + 1, 'projects of the workspace shown before');
        await shot(session, `left-${way.split(' ')[0].toLowerCase()}`);
      });
    }

    // Files the program refuses, each with the sentence for what is wrong and never a parser's or the engine's words.
    const plain = JSON.parse(readFileSync(mine, 'utf8'));
    const bent = (bend) => {
      const file = structuredClone(plain);
      bend(file.data);
      return JSON.stringify(file);
    };
    const row = (i, quantity) => ({
      id: `row-${i}`, name: `Carton ${i}`, length: 20, width: 20, height: 20, quantity, weight: 1, shape: 'box',
      color: '#e7a35d', upright: true, stackable: true, floorOnly: false, note: '',
    });
    const cargo = (count, quantity = 1) => (data) => void (data.workspace.projects[0].cargo = Array.from({ length: count }, (_, i) => row(i, quantity)));
    const refusals = [
      ['nested 100,000 levels deep', JSON.stringify(plain).replace('"data":', `"deep":${'['.repeat(100_000)}${']'.repeat(100_000)},"data":`), DAMAGED],
      ['bytes that are not UTF-8', Buffer.from([0x7b, 0xff, 0xfe, 0x7d]), DAMAGED],
      ['text that is not JSON', '{"format":', DAMAGED],
      ['a newer version', JSON.stringify(plain).replace('"schemaVersion":1', '"schemaVersion":2'), NEWER],
      ['a project of 2,000 cargo rows', bent(cargo(2000)), ROWS_LIMIT],
      ['a project of 3,000 units', bent(cargo(3, 1000)), UNITS_LIMIT],
    ];
    for (const [what, content, sentence] of refusals) {
      await checks.check(`a workspace file with ${what} is refused with its sentence`, async () => {
        const target = path.join(home, `Refused-${refusals.findIndex(([w]) => w === what)}.quillabrandt`);
        writeFileSync(target, content);
        const count = await projects(session);
        if ((await session.execute('return document.querySelector("[data-testid=workspace-panel]") === null;'))) await openPanel(session);
        await clickButton(session, 'Open workspace');
        if (await session.execute('return [...document.querySelectorAll("button")].some((b) => b.textContent === "Do not save and open" && b.offsetParent !== null);')) {
          await clickButton(session, 'Do not save and open');
        }
        const chooser = await GtkChooser.waitOpen();
        await chooser.choose(target);
        await session.waitFor('the refusal', `return [...document.querySelectorAll('[data-testid=workspace-panel] [role=alert]')].some((e) => e.textContent === ${JSON.stringify(sentence)});`, 60000);
        equal(await projects(session), count, 'projects');
        await shot(session, `refused-${refusals.findIndex(([w]) => w === what)}`);
      });
    }
  });

  await checks.check('both recovery slots damaged before the start', async () => {
    // The first program must be gone, or it could write a slot again or hold the store.
    await endProgram(home);
    const folder = recoveryFolder(home);
    torn = readFileSync(path.join(folder, 'slot-b.qvlr')).subarray(0, 100);
    writeFileSync(path.join(folder, 'slot-a.qvlr'), torn);
    writeFileSync(path.join(folder, 'slot-b.qvlr'), 'torn too');
  });

  await withHostSession(
    binary,
    checks,
    async (session) => {
      await checks.check('the corrupt notice offers "Save the original copy" first, and the export writes the damaged slot byte for byte', async () => {
        await session.call('POST', '/timeouts', { script: 60000 });
        await session.waitFor('the corrupt notice', 'return document.querySelector("[data-testid=recovery-notice]")?.dataset.state === "corrupt";', 60000);
        const first = await session.execute('return document.querySelector("[data-testid=recovery-notice] button")?.textContent;');
        equal(first, 'Save the original copy', 'first action');
        await shot(session, 'corrupt');
        await clickButton(session, 'Save the original copy');
        const chooser = await GtkChooser.waitOpen();
        const target = path.join(home, 'original.qvlr');
        await chooser.choose(target);
        await waitUntil('the original on disk', () => existsSync(target));
        if (!readFileSync(target).equals(torn)) throw new Error('the saved original differs from the damaged slot');
        await session.waitFor('the outcome note', 'return document.querySelector("[data-testid=workspace-panel] [role=status].workspace-panel__note") !== null;');
      });
    },
    [],
    { home },
  );
} finally {
  bus.stop();
}
checks.finish();
