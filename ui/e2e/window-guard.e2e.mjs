// End-to-end checks of what the real host's main window keeps: the page is
// sized as configured below the menu bar, downloads the page starts write
// nothing, and the top frame never leaves the interface (so a close
// request is still answered). The program runs through a wrapper that
// keeps its error stream, where the host says what it refused.
// Usage: node window-guard.e2e.mjs <quillabrandt binary> <output dir>
import { chmodSync, existsSync, mkdtempSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { CheckList, invoke, withHostSession } from './host-session.mjs';
import { closeWindows, exitCode, waitUntil } from './host-window.mjs';
import { DEADLINE_MS } from './harness/wait.mjs';

const [binary] = process.argv.slice(2);
const checks = new CheckList('window guard e2e');

const work = mkdtempSync(path.join(os.tmpdir(), 'qb-window-'));
const wrapper = path.join(work, 'quillabrandt-wrapper.sh');
writeFileSync(
  wrapper,
  '#!/bin/sh\nprintf %s "$HOME" > "$QB_HOME_FILE"\ncd "$HOME"\n"$QB_REAL_BINARY" "$@" 2>>"$QB_LOG_FILE"\necho $? > "$QB_EXIT_FILE"\n',
);
chmodSync(wrapper, 0o755);
const logFile = path.join(work, 'stderr.log');
const exitFile = path.join(work, 'exit');
const homeFile = path.join(work, 'home');
Object.assign(process.env, {
  QB_REAL_BINARY: path.resolve(binary),
  QB_LOG_FILE: logFile,
  QB_EXIT_FILE: exitFile,
  QB_HOME_FILE: homeFile,
});

const logLines = (text) => (existsSync(logFile) ? readFileSync(logFile, 'utf8') : '').split('\n').filter((line) => line.includes(text));

// Waits until the host has said `text` `count` times.
async function refusals(text, count, limit = DEADLINE_MS) {
  await waitUntil(`the host saying "${text}" ${count} times`, () => logLines(text).length >= count, limit);
}

// Names, sizes and modification times of the files where a download lands.
function listing(home) {
  const rows = [];
  for (const folder of [home, path.join(home, 'Downloads')]) {
    if (!existsSync(folder)) continue;
    for (const name of readdirSync(folder)) {
      const info = statSync(path.join(folder, name));
      if (info.isFile()) rows.push(`${folder}/${name} ${info.size} ${info.mtimeMs}`);
    }
  }
  return rows.sort();
}

const pageSize = 'return [window.innerWidth, window.innerHeight]';

await withHostSession(wrapper, checks, async (session) => {
  const home = readFileSync(homeFile, 'utf8');

  await checks.check('the page measures 1280 × 820 at start', async () => {
    const size = await session.waitFor('the page at its start size', `const s = [window.innerWidth, window.innerHeight]; return s[0] === 1280 && s[1] === 820 && s;`).catch(async () => session.execute(pageSize));
    if (size[0] !== 1280 || size[1] !== 820) throw new Error(`the page is ${size.join(' × ')}`);
  });

  await checks.check('the page measures 960 × 600 at the smallest window', async () => {
    await session.call('POST', '/window/rect', { width: 200, height: 200 });
    const size = await session.waitFor('the page at its smallest size', `const s = [window.innerWidth, window.innerHeight]; return s[0] === 960 && s[1] === 600 && s;`).catch(async () => session.execute(pageSize));
    if (size[0] !== 960 || size[1] !== 600) throw new Error(`the page is ${size.join(' × ')}`);
    await session.call('POST', '/window/rect', { width: 1280, height: 900 });
  });

  await checks.check('a download the page starts writes nothing, not even over a file of the same name', async () => {
    writeFileSync(path.join(home, 'existing.txt'), 'planted');
    const before = listing(home);
    const download = (name) => `const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob(['written by the page'], { type: 'application/octet-stream' }));
      a.download = ${JSON.stringify(name)};
      document.body.append(a); a.click(); a.remove(); return true;`;
    const said = 'a download the page started was refused';
    const already = logLines(said).length;
    let count = already;
    for (const name of ['existing.txt', 'evil.desktop', 'workspace.quillabrandt']) {
      await session.execute(download(name));
      await refusals(said, ++count);
    }
    const after = listing(home);
    if (JSON.stringify(after) !== JSON.stringify(before)) throw new Error(`files changed: ${JSON.stringify({ before, after })}`);
    if (readFileSync(path.join(home, 'existing.txt'), 'utf8') !== 'planted') throw new Error('the planted file was overwritten');
  });

  const kept = 'the window kept its page';
  const leave = [
    ['a blob: page of the app', `location.href = URL.createObjectURL(new Blob(['<p>elsewhere</p>'], { type: 'text/html' })); return true;`],
    ['an empty page', `location.href = 'about:blank'; return true;`],
  ];
  for (const [name, script] of leave) {
    await checks.check(`the main window keeps the interface when the page asks for ${name}`, async () => {
      const before = logLines(kept).length;
      await session.execute('window.__qbMark = 1; return true;');
      await session.execute(script);
      await refusals(kept, before + 1);
      const url = await session.call('GET', '/url');
      if (!url.startsWith('quillabrandt://localhost/')) throw new Error(`the window shows ${url}`);
      // The same page, not a fresh load of it: what it held is still there.
      if ((await session.execute('return window.__qbMark === 1')) !== true) throw new Error('the page was loaded again');
      const answer = await invoke(session, 'bridge_version');
      if (answer[0] !== 'ok') throw new Error(`the bridge answered ${JSON.stringify(answer)}`);
    });
  }

  await checks.check('a close request is still answered afterwards', async () => {
    await session.execute(`window.__qbClose = [];
      window.__QUILLABRANDT__.listen('desktop:close-requested', ({ payload }) => window.__qbClose.push(payload));
      return true;`);
    closeWindows();
    // Nothing is unsaved, so the interface lets the program end.
    const code = await exitCode(exitFile);
    session.close = async () => {};
    if (code !== 0) throw new Error(`exit code ${code}`);
  });
});
checks.finish();
