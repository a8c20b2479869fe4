// End-to-end checks of the close gate on the real host: the window's close
// button (a WM_DELETE_WINDOW message, as a window manager sends it) and
// SIGTERM once the page has shaken hands, the page's answers, and the exit
// code. The product page answers close requests itself, so the checks that
// answer for the page run the real program with a page that answers nothing.
// Usage: node close-gate.e2e.mjs <quillabrandt binary> <output dir>
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { harnessProgram } from './close-guard-harness/program.mjs';
import { CheckList, invoke, runAsync, withHostSession } from './host-session.mjs';
import { closeWindows, exitCode, exitRecordingWrapper, waitUntil, windowIds } from './host-window.mjs';

const [binary] = process.argv.slice(2);
const checks = new CheckList('close gate e2e');

const here = path.dirname(fileURLToPath(import.meta.url));
const { program: silentProgram } = await harnessProgram(binary, path.join(here, 'close-gate-harness'));
const product = exitRecordingWrapper(binary, 'qb-close-');
const silent = exitRecordingWrapper(silentProgram, 'qb-close-silent-');

function closeWindow() {
  closeWindows();
}

function programPid() {
  for (const id of windowIds()) {
    try {
      const pid = Number(execFileSync('xdotool', ['getwindowpid', id], { encoding: 'utf8' }).trim());
      if (pid > 0) return pid;
    } catch {
      // a window without _NET_WM_PID: try the next
    }
  }
  throw new Error('the program window has no process id');
}

const recordCloseRequests = `window.__qbClose = [];
  window.__QUILLABRANDT__.listen('desktop:close-requested', ({ payload }) => window.__qbClose.push(JSON.stringify(payload)));
  return true;`;

async function closeRequests(session, count) {
  const seen = async () => (await session.execute('return window.__qbClose')).map((text) => JSON.parse(text));
  try {
    return await waitUntil(`${count} close requests`, async () => {
      const requests = await seen();
      return requests.length >= count && requests;
    });
  } catch {
    // Fewer came: the caller's checks say which.
    return seen();
  }
}

// A session whose program has ended has nothing left to close.
function forget(session) {
  session.close = async () => {};
}

// The wrappers read the program to run from the environment, so each
// session sets it before it starts.
async function sessionWithExitFile(name, target, body) {
  const file = path.join(target.work, `${name}.exit`);
  process.env.QB_EXIT_FILE = file;
  process.env.QB_REAL_BINARY = target === product ? path.resolve(binary) : path.resolve(silentProgram);
  await withHostSession(target.wrapper, checks, (session) => body(session, file));
}

// The page shakes hands as soon as it loads, so a window that closes before
// the handshake is no longer reachable from here; the page's own start-up
// must arm the gate.
await sessionWithExitFile('page-start-up', product, async (session, file) => {
  await checks.check('closing the product page with nothing unsaved ends the program with code 0', async () => {
    await session.waitFor('the shell', 'return document.querySelector(\'[data-testid="app-shell"]\') !== null');
    closeWindow();
    // With nothing unsaved the page answers "discard" at once; the program
    // may be gone before the request can be read back.
    const code = await exitCode(file);
    forget(session);
    if (code !== 0) throw new Error(`exit code ${code}`);
  });
});

await sessionWithExitFile('after-handshake', silent, async (session, file) => {
  await session.execute(recordCloseRequests);
  const [kind] = await invoke(session, 'platform_capabilities');
  if (kind !== 'ok') throw new Error('platform_capabilities was refused');

  let first;
  await checks.check('after the handshake a close is held back and asked about', async () => {
    closeWindow();
    const seen = await closeRequests(session, 1);
    if (seen.length !== 1) throw new Error(`${seen.length} close requests`);
    first = seen[0];
    if (first.reason !== 'window' || !/^[0-9a-f]{32}$/.test(first.requestId)) {
      throw new Error(`payload ${JSON.stringify(first)}`);
    }
    if (JSON.stringify(Object.keys(first)) !== '["requestId","reason"]') throw new Error('member order');
    if (existsSync(file)) throw new Error('the program ended');
  });

  await checks.check('SIGTERM while the window request waits asks again about the window', async () => {
    process.kill(programPid(), 'SIGTERM');
    const seen = await closeRequests(session, 2);
    if (seen.length !== 2 || JSON.stringify(seen[1]) !== JSON.stringify(first)) {
      throw new Error(`requests ${JSON.stringify(seen)}`);
    }
  });

  await checks.check('the right id in upper case is refused and the request stays', async () => {
    const answer = await invoke(session, 'host_respond_close', {
      input: { requestId: first.requestId.toUpperCase(), decision: 'discard' },
    });
    if (answer[0] !== 'ok' || answer[1].ok !== false || JSON.stringify(answer[1].error) !== '{"code":"invalid_request"}') {
      throw new Error(`answer ${JSON.stringify(answer)}`);
    }
    if (existsSync(file)) throw new Error('the program ended');
  });

  let second;
  await checks.check('cancel keeps the window and the next close carries a new id', async () => {
    const answer = await invoke(session, 'host_respond_close', { input: { requestId: first.requestId, decision: 'cancel' } });
    if (answer[0] !== 'ok' || answer[1].ok !== true || answer[1].value !== null) {
      throw new Error(`answer ${JSON.stringify(answer)}`);
    }
    closeWindow();
    const seen = await closeRequests(session, 3);
    second = seen[2];
    if (!second || second.requestId === first.requestId || second.reason !== 'window') {
      throw new Error(`requests ${JSON.stringify(seen)}`);
    }
  });

  await checks.check('discard closes the window and the program exits with 0', async () => {
    await runAsync(
      session,
      `window.__QUILLABRANDT__.invoke('host_respond_close', { input: { requestId: ${JSON.stringify(second.requestId)}, decision: 'discard' } });
       setTimeout(() => done(true), 50);`,
    ).catch(() => {});
    const code = await exitCode(file);
    forget(session);
    if (code !== 0) throw new Error(`exit code ${code}`);
  });
});

checks.finish();
