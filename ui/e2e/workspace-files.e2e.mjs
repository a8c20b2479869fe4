// The workspace session's files on the real host, on the session test page
// (workspace-session-harness/) relinked into the main build's program: save
// as through the real GTK chooser, Ctrl+S in place without a dialog, a file
// rewritten behind the program's back refused on Ctrl+S while save as still
// writes a second file, an encrypted save locked and unlocked across the
// reload, and a file named on the command line opened after the guard.
// A screenshot of each step goes to the output folder.
// Usage: node workspace-files.e2e.mjs <quillabrandt binary> <output dir> [wasm build dir]
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { harnessProgram } from './close-guard-harness/program.mjs';
import { chooserState, GtkChooser, startAccessibilityBus } from './gtk-chooser.mjs';
import { waitUntil } from './host-window.mjs';
import { CheckList, equal, runAsync, withHostSession } from './host-session.mjs';

const [binary, output, wasmArgument] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const wasmDir = path.resolve(wasmArgument ?? path.join(here, '..', '..', 'build', 'wasm'));
const checks = new CheckList('workspace files e2e');
const CHANGED_ON_DISK = 'Другая программа изменила этот файл. Используйте «Сохранить как», чтобы сохранить обе копии.';
const PASSWORD = 'correct horse battery';

const { program } = await harnessProgram(binary, path.join(here, 'workspace-session-harness'), { alias: { '@engine-wasm': wasmDir } });

const state = (session) => session.execute('return window.__session.state();');
const file = (session) => session.execute('return window.__session.file();');
const call = (session, method, ...args) =>
  runAsync(session, `Promise.resolve(window.__session.${method}(...JSON.parse(${JSON.stringify(JSON.stringify(args))}))).then(done, (error) => done({ failed: String(error) }));`);
// Starts a call without waiting for it: it finishes once the chooser is answered.
const begin = (session, method, ...args) =>
  session.execute(`window.__pending = Promise.resolve(window.__session.${method}(...${JSON.stringify(args)})); return true;`);
const finished = (session) => runAsync(session, 'window.__pending.then(done, (error) => done({ failed: String(error) }));');

async function started(session) {
  await session.call('POST', '/timeouts', { script: 60000 });
  await session.waitFor('the session page', 'const s = document.getElementById("root").dataset.state; return s === "ready" || s === "failed";', 60000);
  const [status, text] = await session.execute('const root = document.getElementById("root"); return [root.dataset.state, root.textContent];');
  if (status !== 'ready') throw new Error(`the page did not start: ${text}`);
}

async function shot(session, name) {
  if (!output) return;
  mkdirSync(output, { recursive: true });
  writeFileSync(path.join(output, `workspace-files-${name}.png`), await session.screenshot());
}

const ctrlS = (session, shift = false) =>
  session.perform([
    {
      type: 'key',
      id: 'keyboard',
      actions: [
        { type: 'keyDown', value: '\uE009' },
        ...(shift ? [{ type: 'keyDown', value: '\uE008' }] : []),
        { type: 'keyDown', value: 's' },
        { type: 'keyUp', value: 's' },
        ...(shift ? [{ type: 'keyUp', value: '\uE008' }] : []),
        { type: 'keyUp', value: '\uE009' },
      ],
    },
  ]);

const idle = (session) => waitUntil('the save to finish', async () => !(await file(session)).busy);

// Save as through the chooser: the dialog's options, then the path typed into the real chooser.
async function saveAs(session, target, request) {
  await call(session, 'requestSave', true);
  equal((await file(session)).dialog, 'save', 'dialog');
  await begin(session, 'save', request);
  const chooser = await GtkChooser.waitOpen();
  await chooser.choose(target);
  return finished(session);
}

const plain = { encrypt: false, includeKey: false, password: '', confirmation: '' };
const bus = startAccessibilityBus();
let home;
try {
  await withHostSession(program, checks, async (session, info) => {
    home = info.home;
    await started(session);
    await call(session, 'commit', 'Depot 1');
    const depot = path.join(home, 'Depot.quillabrandt');

    await checks.check('save as writes the file through the chooser and binds it', async () => {
      equal(await saveAs(session, depot, plain), { status: 'saved' }, 'answer');
      const seen = await file(session);
      equal([seen.fileName, seen.hasBinding, seen.dialog], ['Depot.quillabrandt', true, 'none'], 'bound');
      if (!readFileSync(depot, 'utf8').includes('Depot 1')) throw new Error('the file lacks the workspace');
      await shot(session, 'save-as');
    });

    await checks.check('an edit followed by Ctrl+S writes in place with no dialog', async () => {
      await session.pointerClick(await session.element('#rename'));
      await waitUntil('the edit', async () => (await state(session)).name === 'Depot 1+');
      await ctrlS(session);
      await waitUntil('the file to hold the edit', () => readFileSync(depot, 'utf8').includes('Depot 1+'));
      await idle(session);
      if (chooserState()?.open) throw new Error('a chooser opened');
      equal((await file(session)).message, '', 'error');
      await shot(session, 'ctrl-s');
    });

    await checks.check('a file rewritten by another program: Ctrl+S shows the changed-file sentence, save as writes a second file', async () => {
      writeFileSync(depot, readFileSync(depot, 'utf8').replace('Depot 1+', 'Other program'));
      await call(session, 'change', 'Depot 2');
      await ctrlS(session);
      await waitUntil('the refusal', async () => (await file(session)).message === CHANGED_ON_DISK);
      if (!readFileSync(depot, 'utf8').includes('Other program')) throw new Error('the changed file was overwritten');
      await shot(session, 'changed-on-disk');
      const both = path.join(home, 'Both.quillabrandt');
      equal(await saveAs(session, both, plain), { status: 'saved' }, 'save as');
      if (!readFileSync(both, 'utf8').includes('Depot 2')) throw new Error('the second file lacks the workspace');
      equal((await file(session)).fileName, 'Both.quillabrandt', 'bound to the second file');
    });

    await checks.check('an encrypted save, then lock: the reload ends in the unlock view', async () => {
      const sealed = path.join(home, 'Sealed.quillabrandt');
      equal(await saveAs(session, sealed, { encrypt: true, includeKey: false, password: PASSWORD, confirmation: PASSWORD }), { status: 'saved' }, 'save');
      if (readFileSync(sealed, 'utf8').includes('Depot 2')) throw new Error('the encrypted file holds plain text');
      await session.execute('window.__session.lock(); return true;');
      await waitUntil('the page to come back locked', async () => {
        try {
          const s = await state(session);
          return s.bootstrap === 'unlock';
        } catch {
          return false;
        }
      });
      await started(session);
      equal((await file(session)).pendingName, 'Sealed.quillabrandt', 'waiting copy');
      await shot(session, 'locked');
    });

    await checks.check('the right password restores the workspace', async () => {
      equal(await call(session, 'unlock', 'wrong password!'), { status: 'error', code: 'wrong_password' }, 'wrong password');
      equal(await call(session, 'unlock', PASSWORD), { status: 'opened' }, 'unlock');
      const s = await state(session);
      equal([s.bootstrap, s.ready, s.name], ['existing', true, 'Depot 2'], 'restored');
      equal((await file(session)).encrypted, true, 'still encrypted');
      await shot(session, 'unlocked');
    });
  });

  // A file named on the command line, on a new data folder: the guard agrees, and the session opens it.
  const launched = path.join(home, 'Depot.quillabrandt');
  if (!existsSync(launched)) throw new Error('no file to launch with');
  await withHostSession(
    program,
    checks,
    async (session) => {
      await started(session);
      await checks.check('the program started with a file opens it after the guard', async () => {
        await waitUntil('the file to open', async () => (await file(session)).fileName === 'Depot.quillabrandt');
        const s = await state(session);
        equal([s.name, s.bootstrap], ['Other program', 'existing'], 'opened');
        await shot(session, 'launched');
      });
    },
    [launched],
  );
} finally {
  bus.stop();
}
checks.finish();
