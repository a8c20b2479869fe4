// End-to-end checks of the host's setup step on the real program under
// Xvfb: it starts, the page's handshake answers, the services the setup
// step built answer their commands, menu labels sent by the page change the
// native menu bar, and a close after the handshake is gated by the page.
// A screenshot of the window is kept in the output folder.
// Usage: node setup.e2e.mjs <quillabrandt binary> <output dir>
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { contractVersion, projectVersion } from '../tools/versions.mjs';
import { CheckList, invoke, runAsync, withHostSession } from './host-session.mjs';
import { closeWindows, exitCode as exitCodeIn, exitRecordingWrapper, waitUntil, windowIds } from './host-window.mjs';

const [binary, output] = process.argv.slice(2);
const checks = new CheckList('setup e2e');
const outputDir = path.resolve(output ?? mkdtempSync(path.join(os.tmpdir(), 'qb-setup-out-')));
mkdirSync(outputDir, { recursive: true });

const { wrapper, work } = exitRecordingWrapper(binary, 'qb-setup-');
const exitFile = path.join(work, 'exit');
process.env.QB_EXIT_FILE = exitFile;
const exitCode = (limit) => exitCodeIn(exitFile, limit);

// The top strip of the visible window, where GTK draws the menu bar, as raw
// pixels (no metadata that could differ between equal images).
function menuBarPixels() {
  const [id] = windowIds(true);
  if (!id) throw new Error('no visible program window');
  const geometry = Object.fromEntries(
    execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { encoding: 'utf8' })
      .split('\n')
      .filter(Boolean)
      .map((line) => line.split('=')),
  );
  const crop = `${Math.min(Number(geometry.WIDTH), 600)}x22+${geometry.X}+${geometry.Y}`;
  return execFileSync('import', ['-window', 'root', '-crop', crop, 'rgb:-'], { maxBuffer: 1 << 24 });
}

function expectAnswer(answer, predicate, what) {
  if (answer[0] !== 'ok' || !predicate(answer[1])) throw new Error(`${what}: ${JSON.stringify(answer)}`);
}

const itemIds = ['new', 'open', 'save', 'saveAs', 'exportPdf', 'undo', 'redo', 'settings', 'help', 'about', 'signIn',
  'signOut'];
const labelsWith = (prefix) => ({
  ...Object.fromEntries(itemIds.map((id) => [id, `${prefix} ${id}`])),
  file: `${prefix} Datei`,
  edit: `${prefix} Bearbeiten`,
  helpMenu: `${prefix} Hilfe`,
});

await withHostSession(wrapper, checks, async (session) => {

  await checks.check('the program starts and the handshake answers this host', async () => {
    expectAnswer(await invoke(session, 'bridge_version'),
      (v) => v.contract === contractVersion() && v.app === projectVersion() && v.platform === 'linux', 'bridge_version');
    expectAnswer(await invoke(session, 'platform_capabilities'), (v) => v.kind === 'desktop', 'platform_capabilities');
  });

  await checks.check('the services the setup step built answer their commands', async () => {
    expectAnswer(await invoke(session, 'vault_status'),
      (v) => typeof v.backend === 'string' && typeof v.state === 'string', 'vault_status');
    expectAnswer(await invoke(session, 'cloud_session'),
      (v) => v.epoch >= 1 && typeof v.state === 'string' && v.busy === false, 'cloud_session');
    expectAnswer(await invoke(session, 'cloud_abort', { input: { requestId: '9b2c1f0e-4a5d-4e6f-8a7b-1c2d3e4f5a6b' } }),
      (v) => v.ok === true, 'cloud_abort');
  });

  await checks.check('without a session bus the key store is unavailable and a key lasts for the session', async () => {
    const key = 'sk-or-v1-e2eSessionKey0000WXYZ';
    const carriesKey = (answer) => JSON.stringify(answer).includes(key);
    expectAnswer(await invoke(session, 'credential_status', { input: { provider: 'openrouter' } }),
      (v) => v.configured === false && v.vault.backend === 'secret-service' && v.vault.state === 'unavailable',
      'credential_status');
    const remembered = await invoke(session, 'credential_set', { input: { provider: 'openrouter', secret: key, remember: true } });
    expectAnswer(remembered, (v) => v.ok === false && v.error.code === 'vault_unavailable', 'credential_set remember');
    const sessionOnly = await invoke(session, 'credential_set', { input: { provider: 'openrouter', secret: key, remember: false } });
    expectAnswer(sessionOnly,
      (v) => v.ok === true && v.value.storage === 'session' && v.value.label === 'sk-or-v1-\u2026WXYZ', 'credential_set');
    if (carriesKey(remembered) || carriesKey(sessionOnly)) throw new Error('an answer carries the key');
    expectAnswer(await invoke(session, 'vault_status'),
      (v) => v.backend === 'secret-service' && v.state === 'unavailable' && v.persistent === true, 'vault_status');
  });

  await checks.check('menu labels sent by the page change the native menu bar', async () => {
    // Each set of labels is answered at once and drawn afterwards: wait until
    // the bar shows what `drawn` asks for, the same in two looks in a row.
    const set = async (labels, what, drawn) => {
      expectAnswer(await invoke(session, 'host_menu_labels', { input: labels }), (v) => v.ok === true, 'labels');
      return waitUntil(what, () => {
        const now = menuBarPixels();
        return drawn(now) && now.equals(menuBarPixels()) && now;
      });
    };
    const start = menuBarPixels();
    const first = await set(labelsWith('Eins'), 'the bar to change with the labels', (now) => !now.equals(start));
    await set(labelsWith('Zwei, etwas l\u00e4nger'), 'the bar to change with new labels', (now) => !now.equals(first));
    await set(labelsWith('Eins'), 'the same labels to draw the same bar', (now) => now.equals(first));
    const refused = labelsWith('Drei');
    delete refused.file;
    expectAnswer(await invoke(session, 'host_menu_labels', { input: refused }),
      (v) => v.ok === false && v.error.code === 'invalid_request', 'incomplete labels');
  });

  await checks.check('a screenshot of the window is kept in the test output', async () => {
    const file = path.join(outputDir, 'setup-window.png');
    execFileSync('import', ['-window', 'root', file]);
    if (statSync(file).size === 0) throw new Error('empty screenshot');
  });

  await checks.check('after the handshake a close is held for the page, and discard ends with code 0', async () => {
    await session.execute(`window.__qbClose = [];
      window.__QUILLABRANDT__.listen('desktop:close-requested', ({ payload }) => window.__qbClose.push(payload));
      return true;`);
    closeWindows();
    // The page's own workspace session may answer "discard" at once, when
    // nothing is unsaved, and the program is gone: either state ends the wait.
    const request = await waitUntil("the close request or the program's exit", async () =>
      existsSync(exitFile) ? 'exited' : session.execute('return window.__qbClose[0] ?? null').catch(() => null),
    );
    if (request !== 'exited') {
      if (request.reason !== 'window' || !/^[0-9a-f]{32}$/.test(request.requestId)) {
        throw new Error(`request ${JSON.stringify(request)}`);
      }
      await runAsync(
        session,
        `window.__QUILLABRANDT__.invoke('host_respond_close', { input: { requestId: ${JSON.stringify(request.requestId)}, decision: 'discard' } });
         setTimeout(() => done(true), 50);`,
      ).catch(() => {});
    }
    const code = await exitCode();
    session.close = async () => {}; // nothing left to close
    if (code !== 0) throw new Error(`exit code ${code}`);
  });
});

checks.finish();
