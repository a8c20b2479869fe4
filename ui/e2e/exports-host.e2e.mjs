// The native menu's export item in the real program under Xvfb: with a
// current plan, File → Export PDF starts the loader instructions and the
// host's save dialog (GTK's file chooser) opens; cancelling it shows no
// toast and leaves the workspace as it was. Keys reach the menu bar and the
// chooser as real input through xdotool.
// Usage: node exports-host.e2e.mjs <quillabrandt binary> <output dir>
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { GtkChooser, startAccessibilityBus } from './gtk-chooser.mjs';
import { CheckList, equal, invoke, withHostSession } from './host-session.mjs';
import { popupWindows, waitUntil, windowIds } from './host-window.mjs';

const [binary, outDir] = process.argv.slice(2);
const checks = new CheckList('export menu item');

const press = (...names) => execFileSync('xdotool', ['key', '--clearmodifiers', ...names]);
const allOn = Object.fromEntries(
  ['new', 'open', 'save', 'saveAs', 'exportPdf', 'undo', 'redo', 'settings', 'help', 'about', 'signIn', 'signOut'].map((id) => [id, true]),
);

// What the page shows of the workspace: the project, its rows and the plan's state.
const shown = `const r = document.querySelector('[data-testid="simple-result"]');
  return JSON.stringify([document.querySelector('[data-testid="project-name"]')?.textContent, r?.dataset.state,
    document.querySelector('[data-testid="simple-facts"]')?.textContent]);`;

const bus = startAccessibilityBus();
try {
  await withHostSession(binary, checks, async (session) => {
    await checks.check('with a current plan, File → Export PDF opens the save dialog; cancelling shows no toast and changes nothing', async () => {
      await session.waitFor('the start screen', `return document.querySelector('[data-testid="start-demo"]:not([disabled])') !== null || null`);
      await session.pointerClick(await session.waitForElement('[data-testid="start-demo"]'));
      await session.waitFor('the current plan', `return document.querySelector('[data-testid="simple-result"]')?.dataset.state === 'current' || null`, 60000);
      // The calculation's own toast goes first, so only the export could show one.
      await session.execute(`document.querySelector('[data-testid="toast"] button')?.click(); return true;`);
      await session.waitFor('no toast', `return document.querySelector('[data-testid="toast"]') === null || null`);
      const before = await session.execute(shown);

      // Every item on, so Export PDF is the fifth below the menu's top (New, Open, Save, Save As, Export PDF).
      equal(await invoke(session, 'host_menu_state', { input: allOn }), ['ok', { ok: true, value: null }], 'menu state');
      const [window] = await waitUntil('the program window', () => windowIds(true).length > 0 && windowIds(true));
      execFileSync('xdotool', ['windowfocus', '--sync', window]);
      press('F10');
      await waitUntil('the menu on screen', () => popupWindows().length > 0);
      press('Down', 'Down', 'Down', 'Down', 'Down', 'Return');

      const chooser = await GtkChooser.waitOpen(60000);
      writeFileSync(path.join(outDir, 'exports-host-chooser.png'), await session.screenshot());
      await chooser.cancel();
      await session.waitFor('the export to end', `return document.querySelector('[data-testid="simple-result"]')?.getAttribute('aria-busy') === 'false' || null`);
      // A round trip through the page after the export ended: a toast would be on screen by now.
      equal(await session.execute(`return document.querySelector('[data-testid="toast"]')?.textContent ?? null`), null, 'toast');
      equal(await session.execute(shown), before, 'workspace');
    });
  });
} finally {
  bus.stop();
}
checks.finish();
