// End-to-end checks of the native menu and the opener on the real host:
// the page's bridge drives the menu state, xdotool presses keys in the real
// GTK menu bar under Xvfb, and a throw-away https handler registered in a
// private XDG configuration receives what host_open_external opened.
// Usage: node menu.e2e.mjs <quillabrandt binary> <output dir>
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { CheckList, equal, invoke, withHostSession } from './host-session.mjs';
import { exitCode, exitRecordingWrapper, popupWindows, waitUntil, windowIds } from './host-window.mjs';

const [binary, output] = process.argv.slice(2);
const checks = new CheckList('menu e2e');
const here = path.dirname(fileURLToPath(import.meta.url));
const hosts = JSON.parse(readFileSync(path.join(here, '../src/shell/external-hosts.json'), 'utf8'));

// The https handler: a desktop entry whose program writes its argument to a
// file. The program inherits this environment through WebKitWebDriver.
const handlerRoot = mkdtempSync(path.join(os.tmpdir(), 'qb-opener-'));
const caught = path.join(handlerRoot, 'opened.txt');
const script = path.join(handlerRoot, 'catch.sh');
writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${caught}'\n`);
chmodSync(script, 0o755);
mkdirSync(path.join(handlerRoot, 'share/applications'), { recursive: true });
writeFileSync(
  path.join(handlerRoot, 'share/applications/qb-link-catcher.desktop'),
  `[Desktop Entry]\nType=Application\nName=Link catcher\nExec=${script} %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n`,
);
mkdirSync(path.join(handlerRoot, 'config'), { recursive: true });
writeFileSync(
  path.join(handlerRoot, 'config/mimeapps.list'),
  '[Default Applications]\nx-scheme-handler/https=qb-link-catcher.desktop\n',
);
process.env.XDG_CONFIG_HOME = path.join(handlerRoot, 'config');
process.env.XDG_DATA_DIRS = `${path.join(handlerRoot, 'share')}:${process.env.XDG_DATA_DIRS || '/usr/local/share:/usr/share'}`;

// The links the handler received, one a line.
const opened = () => (existsSync(caught) ? readFileSync(caught, 'utf8').split('\n').filter(Boolean) : []);

// Keys go to the X server as real input (XTEST), so GTK sees what a user types.
function press(...names) {
  execFileSync('xdotool', ['key', '--clearmodifiers', ...names]);
}

const sameSet = (a, b) => a.length === b.length && a.every((id) => b.includes(id));

// The process that drew a window, by the window's _NET_WM_PID.
function windowPid(id) {
  try {
    return execFileSync('xdotool', ['getwindowpid', id], { encoding: 'utf8' }).trim();
  } catch {
    return null;
  }
}

// The visible program windows but those of the processes in `except`. (X
// reuses a gone client's window ids, so the process tells programs apart.)
const programWindows = (except = []) => windowIds(true).filter((id) => !except.includes(windowPid(id)));

// Opens the menu bar with F10 in the program window (of no process in `except`)
// and waits until the first menu is on screen, so that no key reaches a menu
// not yet open. `moves` are pressed one by one, each waiting for the next
// menu to show. Answers the menu on screen.
async function openMenu(moves = [], except = []) {
  await waitUntil('no menu on screen', () => popupWindows().length === 0);
  const [window] = await waitUntil('the program window', () => programWindows(except).length > 0 && programWindows(except));
  execFileSync('xdotool', ['windowfocus', '--sync', window]);
  press('F10');
  let shown = await waitUntil('the menu on screen', () => popupWindows().length > 0 && popupWindows());
  for (const move of moves) {
    const before = shown;
    press(move);
    shown = await waitUntil(`the menu after ${move}`, () => {
      const now = popupWindows();
      return now.length > 0 && !sameSet(now, before) && now;
    });
  }
  return shown;
}

const menuClosed = () => waitUntil('the menu to close', () => popupWindows().length === 0);

const allOn = Object.fromEntries(
  ['new', 'open', 'save', 'saveAs', 'exportPdf', 'undo', 'redo', 'settings', 'help', 'about', 'signIn', 'signOut'].map(
    (id) => [id, true],
  ),
);

await withHostSession(binary, checks, async (session) => {
  await session.execute(`window.__qbMenu = [];
    window.__QUILLABRANDT__.listen('desktop:menu', ({ payload }) => window.__qbMenu.push(payload));
    return true;`);
  equal(await invoke(session, 'host_menu_state', { input: allOn }), ['ok', { ok: true, value: null }], 'menu state');

  await checks.check('choosing Save in the menu bar sends {"action":"save"} to the page', async () => {
    // F10 opens File with nothing chosen; Save is the third item (separators are skipped).
    await openMenu();
    press('Down', 'Down', 'Down', 'Return');
    await session.waitFor('the menu event', 'return window.__qbMenu.length > 0');
    await menuClosed();
    // A round trip through the host after the event: a second event sent
    // for the same choice would have arrived before its answer.
    equal(await invoke(session, 'host_menu_state', { input: allOn }), ['ok', { ok: true, value: null }], 'menu state');
    equal(await session.execute('return window.__qbMenu'), [{ action: 'save' }], 'menu events');
  });

  await checks.check('Cut in the Edit menu cuts the selection of the focused input and sends nothing', async () => {
    // Save from the menu before opened the save view of My Space: closed here, so the page takes focus again.
    await session.execute(`window.__qbMenu = [];
      document.querySelector('dialog[open]')?.close();
      document.getElementById('qb-cut')?.remove();
      const input = document.createElement('input');
      input.id = 'qb-cut';
      input.value = 'hello world';
      document.body.prepend(input);
      input.focus();
      input.setSelectionRange(0, 6);
      return true;`);
    // Edit opens with nothing chosen; Cut follows Undo, Redo and a separator.
    await openMenu(['Right']);
    press('Down', 'Down', 'Down', 'Return');
    await session.waitFor('the cut', `return document.getElementById('qb-cut').value === 'world'`);
    await menuClosed();
    equal(await invoke(session, 'host_menu_state', { input: allOn }), ['ok', { ok: true, value: null }], 'menu state');
    equal(await session.execute('return window.__qbMenu'), [], 'menu events after Cut');
  });

  if (output) {
    // The open Edit menu as the X server shows it, for a look by eye.
    try {
      await openMenu(['Right']);
      execFileSync('import', ['-window', 'root', path.join(output, 'menu-edit.png')]);
      press('Escape', 'Escape');
      await menuClosed();
    } catch {
      // A missing screenshot fails nothing.
    }
  }

  await checks.check('host_open_external hands the checked link to the https handler', async () => {
    const link = `HTTPS://${hosts[0].toUpperCase()}:443/manuals/en.html?from=app#top`;
    equal(await invoke(session, 'host_open_external', { input: { url: link } }), ['ok', { ok: true, value: null }],
      'answer');
    await waitUntil('the handler', () => opened().length > 0);
    equal(opened(), [`https://${hosts[0]}/manuals/en.html?from=app#top`], 'opened');
  });

  await checks.check('refused links never reach the handler', async () => {
    execFileSync('rm', ['-f', caught]);
    for (const url of [`http://${hosts[0]}/`, `https://user@${hosts[0]}/`, `https://sub.${hosts[0]}/`,
      `https:\\\\${hosts[0]}/`]) {
      equal(await invoke(session, 'host_open_external', { input: { url } }),
        ['ok', { ok: false, error: { code: 'route_not_allowed' } }], url);
    }
    // An admitted link after them: once it arrived, any refused one that was
    // handed on would have arrived before it.
    const link = `https://${hosts[0]}/after`;
    equal(await invoke(session, 'host_open_external', { input: { url: link } }), ['ok', { ok: true, value: null }], link);
    await waitUntil('the handler', () => opened().length > 0);
    equal(opened(), [link], 'opened');
  });
});

// Exit ends the program and with it the session; a wrapper in the program's
// place records its exit code.
const { wrapper, work } = exitRecordingWrapper(binary, 'qb-menu-exit-');
const exitFile = path.join(work, 'exit');
process.env.QB_EXIT_FILE = exitFile;
// The first session's program may not have gone yet: its windows are not this one's.
const earlier = programWindows().map(windowPid);
await withHostSession(wrapper, checks, async (session) => {
  await checks.check('Exit in the File menu ends the program with code 0', async () => {
    // The page answers the close request Exit sends once its shell has settled.
    await session.waitFor(
      'the settled shell',
      `const w = document.querySelector('[data-testid="engine-worker"]');
       return w !== null && w.dataset.state !== 'loading';`,
    );
    // With nothing chosen in File, Up wraps round to its last item, Exit.
    await openMenu([], earlier);
    press('Up', 'Return');
    const code = await exitCode(exitFile, 15000);
    if (code !== null) session.close = async () => {}; // nothing left to close
    equal(code, 0, 'exit code');
  });
});

checks.finish();
