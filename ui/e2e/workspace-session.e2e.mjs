// The workspace session on the real host: the main build's program relinked
// with a test page (workspace-session-harness/) that mounts the session hook
// over the host's recovery store. A change reaches the recovery copy after
// the autosave delay, a program killed with SIGKILL starts again on its
// copy, a second program on the same data folder finds the copy locked and
// refuses edits, and a reload before a change is in its copy asks to stay.
// One autosave of a 5 MB workspace is timed step by step and recorded.
// Usage: node workspace-session.e2e.mjs <quillabrandt binary> <output dir> [wasm build dir]
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { harnessProgram } from './close-guard-harness/program.mjs';
import { waitUntil } from './host-window.mjs';
import { alive, CheckList, equal, programOf, runAsync, withHostSession } from './host-session.mjs';

const [binary, output, wasmArgument] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const wasmDir = path.resolve(wasmArgument ?? path.join(here, '..', '..', 'build', 'wasm'));
const checks = new CheckList('workspace session e2e');
const WAIT_FOR_SAVING = 'Дождитесь окончания сохранения и повторите изменение.';

const { program } = await harnessProgram(binary, path.join(here, 'workspace-session-harness'), { alias: { '@engine-wasm': wasmDir } });

const state = (session) => session.execute('return window.__session.state();');
const call = (session, method, ...args) =>
  runAsync(session, `Promise.resolve(window.__session.${method}(...JSON.parse(${JSON.stringify(JSON.stringify(args))}))).then(done, (error) => done({ failed: String(error) }));`);

// The envelope text of the host's current recovery copy, or null.
const copy = (session) =>
  runAsync(
    session,
    `window.__QUILLABRANDT__.invoke('recovery_read', {}).then((frame) => {
       const length = new DataView(frame.buffer, frame.byteOffset, 4).getUint32(0, true);
       const head = JSON.parse(new TextDecoder().decode(frame.subarray(4, 4 + length)));
       done(head.record ? { revision: head.record.revision, text: new TextDecoder().decode(frame.subarray(4 + length)) } : null);
     }, (error) => done({ failed: String(error.message) }));`,
  );

async function started(session) {
  await session.waitFor('the session page', 'const s = document.getElementById("root").dataset.state; return s === "ready" || s === "failed";', 60000);
  const [status, text] = await session.execute('const root = document.getElementById("root"); return [root.dataset.state, root.textContent];');
  if (status !== 'ready') throw new Error(`the page did not start: ${text}`);
}

let home;
await withHostSession(program, checks, async (session, info) => {
  home = info.home;
  await started(session);

  await checks.check('a first run writes nothing until the first change through the write path', async () => {
    equal([(await state(session)).bootstrap, await copy(session)], ['absent', null], 'start');
    equal(await call(session, 'commit', 'Depot 1'), 'written', 'commit');
    const stored = await copy(session);
    if (stored?.revision !== 1 || !stored.text.includes('Depot 1')) throw new Error(JSON.stringify(stored).slice(0, 200));
  });

  await checks.check('a change reaches the recovery copy after the autosave delay', async () => {
    const began = Date.now();
    await call(session, 'change', 'Depot 2');
    let stored = null;
    await waitUntil('the autosaved copy', async () => {
      stored = await copy(session);
      return stored?.text.includes('Depot 2');
    });
    const took = Date.now() - began;
    if (took < 450) throw new Error(`written after ${took} ms, before the autosave delay`);
    console.log(`# the change was in recovery_read after ${took} ms`);
    await waitUntil('the session to count it saved', async () => (await state(session)).recoveryStatus === 'saved');
  });

  // Under WebKitWebDriver the view shows no leave prompt, so what is checked
  // is the session's side: it asks to stay while a change waits for its copy.
  await checks.check('a reload while a change waits for its copy: the session asks to stay', async () => {
    await session.pointerClick(await session.element('#rename'));
    await session.execute('sessionStorage.removeItem("asked"); setTimeout(() => location.reload(), 50); return true;');
    await waitUntil('the page to load again', async () => (await session.execute('return sessionStorage.getItem("asked");')) !== null);
    equal(await session.execute('return sessionStorage.getItem("asked");'), 'true', 'asked');
    await started(session);
    await call(session, 'change', 'Depot 3');
    await waitUntil('the copy of the change', async () => (await copy(session))?.text.includes('Depot 3'));
  });

  await withHostSession(
    program,
    checks,
    async (second) => {
      await started(second);
      await checks.check('a second program on the same data folder finds the copy locked and refuses edits', async () => {
        const seen = await state(second);
        equal([seen.bootstrap, seen.recoveryState, seen.recoveryBlocked, seen.canEdit], ['error', 'locked', true, false], 'state');
        equal(await call(second, 'commit', 'Other'), `refused: ${WAIT_FOR_SAVING}`, 'edit');
      });
    },
    [],
    { home, runtime: 'run-second' },
  );

  await checks.check('kill -9 of the program', async () => {
    const pid = programOf(home, 'run');
    if (!pid) throw new Error('the program was not found');
    process.kill(pid, 'SIGKILL');
    await waitUntil('the program to end', () => !alive(pid));
  });
});

await withHostSession(
  program,
  checks,
  async (session) => {
    await started(session);
    await checks.check('started again on the same data folder, the workspace comes back from the copy', async () => {
      const seen = await state(session);
      equal([seen.bootstrap, seen.name, seen.recoveryBlocked, seen.canEdit], ['existing', 'Depot 3', false, true], 'state');
    });

    // Recorded, not judged: one autosave of a 5 MB workspace in WebKitGTK, plain and encrypted.
    await checks.check('one autosave of a 5 MB workspace is measured', async () => {
      const figures = {
        plain: await call(session, 'autosave', 5, null),
        encrypted: await call(session, 'autosave', 5, 'bench password 1'),
      };
      for (const [kind, f] of Object.entries(figures)) {
        if (f.failed || !(f.envelopeBytes > 4_000_000)) throw new Error(`${kind}: ${JSON.stringify(f)}`);
        const ms = (value) => value.toFixed(1);
        console.log(`# autosave ${kind}, ${(f.envelopeBytes / 1e6).toFixed(2)} MB: snapshot ${ms(f.snapshotMs)} ms, encode ${ms(f.encodeMs)} ms, digest ${ms(f.digestMs)} ms, frame ${ms(f.frameMs)} ms, host ${ms(f.hostMs)} ms`);
      }
      if (output) {
        mkdirSync(output, { recursive: true });
        writeFileSync(path.join(output, 'workspace-autosave-webkitgtk.json'), `${JSON.stringify(figures, null, 2)}\n`);
      }
    });
  },
  [],
  { home },
);
checks.finish();
