// End-to-end checks of the native menu and the opener on the real host:
// the page's bridge drives the menu state, xdotool presses keys in the real
// GTK menu bar under Xvfb, and a throw-away https handler registered in a
// private XDG configuration receives what host_open_external opened.
// Usage: node menu.e2e.mjs <quillabrandt binary> <output dir>
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { CheckList, invoke, runAsync, withHostSession } from './host-session.mjs';

const [binary, output] = process.argv.slice(2);
const checks = new CheckList('menu e2e');
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const here = path.dirname(fileURLToPath(import.meta.url));
const hosts = JSON.parse(readFileSync(path.join(here, '../src/shell/external-hosts.json'), 'utf8'));

// The https handler: a desktop entry whose program writes its argument to a
// file. The program inherits this environment through WebKitWebDriver.
const handlerRoot = mkdtempSync(path.join(os.tmpdir(), 'qb-opener-'));
const caught = path.join(handlerRoot, 'opened.txt');
const script = path.join(handlerRoot, 'catch.sh');
writeFileSync(script, `#!/bin/sh\nprintf '%s' "$1" > '${caught}'\n`);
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

// Keys go to the X server as real input (XTEST), so GTK sees what a user types.
function keys(...names) {
  const window = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^Quillabrandt$'])
    .toString()
    .trim()
    .split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', window]);
  for (const name of names) {
    execFileSync('xdotool', ['key', '--clearmodifiers', name]);
    execFileSync('sleep', ['0.15']);
  }
}

// Member order aside, as the page's JSON.parse would see it.
const canonical = (value) =>
  JSON.stringify(value, (_, v) =>
    v && typeof v === 'object' && !Array.isArray(v) ? Object.fromEntries(Object.entries(v).sort()) : v,
  );

function equal(actual, expected, what) {
  if (canonical(actual) !== canonical(expected)) {
    throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
  }
}

const allOn = Object.fromEntries(
  ['new', 'open', 'save', 'saveAs', 'exportPdf', 'undo', 'redo', 'settings', 'help', 'about', 'signIn', 'signOut'].map(
    (id) => [id, true],
  ),
);

await withHostSession(binary, checks, async (session) => {
  await session.call('POST', '/timeouts', { script: 5000 });
  await session.execute(`window.__qbMenu = [];
    window.__QUILLABRANDT__.listen('desktop:menu', ({ payload }) => window.__qbMenu.push(payload));
    return true;`);
  equal(await invoke(session, 'host_menu_state', { input: allOn }), ['ok', { ok: true, value: null }], 'menu state');

  await checks.check('choosing Save in the menu bar sends {"action":"save"} to the page', async () => {
    // F10 opens File with nothing chosen; Save is the third item (separators are skipped).
    keys('F10', 'Down', 'Down', 'Down', 'Return');
    await session.waitFor('the menu event', 'return window.__qbMenu.length > 0', 5000);
    await pause(300);
    equal(await session.execute('return window.__qbMenu'), [{ action: 'save' }], 'menu events');
  });

  await checks.check('Cut in the Edit menu cuts the selection of the focused input and sends nothing', async () => {
    await session.execute(`window.__qbMenu = [];
      document.getElementById('qb-cut')?.remove();
      const input = document.createElement('input');
      input.id = 'qb-cut';
      input.value = 'hello world';
      document.body.prepend(input);
      input.focus();
      input.setSelectionRange(0, 6);
      return true;`);
    // Edit opens with nothing chosen; Cut follows Undo, Redo and a separator.
    keys('F10', 'Right', 'Down', 'Down', 'Down', 'Return');
    await session.waitFor('the cut', `return document.getElementById('qb-cut').value === 'world'`, 5000);
    await pause(300);
    equal(await session.execute('return window.__qbMenu'), [], 'menu events after Cut');
  });

  if (output) {
    // The open Edit menu as the X server shows it, for a look by eye.
    try {
      keys('F10', 'Right');
      execFileSync('import', ['-window', 'root', path.join(output, 'menu-edit.png')]);
      keys('Escape', 'Escape');
    } catch {
      // A missing screenshot fails nothing.
    }
  }

  await checks.check('host_open_external hands the checked link to the https handler', async () => {
    const link = `HTTPS://${hosts[0].toUpperCase()}:443/manuals/en.html?from=app#top`;
    equal(await invoke(session, 'host_open_external', { input: { url: link } }), ['ok', { ok: true, value: null }],
      'answer');
    for (let i = 0; i < 50 && !existsSync(caught); i++) await pause(100);
    await pause(200);
    equal(readFileSync(caught, 'utf8'), `https://${hosts[0]}/manuals/en.html?from=app#top`, 'opened');
  });

  await checks.check('refused links never reach the handler', async () => {
    execFileSync('rm', ['-f', caught]);
    for (const url of [`http://${hosts[0]}/`, `https://user@${hosts[0]}/`, `https://sub.${hosts[0]}/`,
      `https:\\\\${hosts[0]}/`]) {
      equal(await invoke(session, 'host_open_external', { input: { url } }),
        ['ok', { ok: false, error: { code: 'route_not_allowed' } }], url);
    }
    await pause(500);
    if (existsSync(caught)) throw new Error('a refused link was opened');
  });
});

// Exit ends the loop itself, so this run has no WebDriver session to lose.
await checks.check('Exit in the File menu ends the program with code 0', async () => {
  const home = mkdtempSync(path.join(os.tmpdir(), 'qb-exit-'));
  mkdirSync(path.join(home, 'run'), { mode: 0o700 });
  const program = spawn(path.resolve(binary), [], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_RUNTIME_DIR: path.join(home, 'run') },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  const exited = new Promise((resolve) => program.on('exit', (code, signal) => resolve({ code, signal })));
  try {
    await pause(1500);
    // With nothing chosen in File, Up wraps round to its last item, Exit. On
    // a slow machine the menu may open after the next key has gone by, so
    // a try that does not end the program is closed with Escape and repeated.
    let result = { code: 'still running' };
    for (let attempt = 0; attempt < 5 && result.code === 'still running'; attempt++) {
      keys('Escape', 'Escape', 'F10', 'Up', 'Return');
      result = await Promise.race([exited, pause(4000).then(() => ({ code: 'still running' }))]);
    }
    equal(result, { code: 0, signal: null }, 'exit');
  } finally {
    if (program.exitCode === null && program.signalCode === null) program.kill();
  }
});

checks.finish();
