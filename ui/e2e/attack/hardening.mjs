// The host's hardening seen from outside the program. A release start with
// the remote inspector's variables in its environment opens no inspector.
// The page's web process runs in namespaces of its own (read from
// /proc/<pid>/ns against the program's) under a syscall filter, and sees
// none of the user's files; the program and its About panel say the
// sandbox is on. A workspace file sealed with the AI key is written for its
// owner alone, while a file without it follows the umask.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync, readlinkSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createConnection } from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { alive, freePort } from '../host-session.mjs';
import { waitUntil, windowIds } from '../host-window.mjs';
import { hostEnvironment } from './harness.mjs';
import { choosePath, sendFrame } from './page.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const snapshot = JSON.parse(readFileSync(path.join(here, '..', '..', 'src', 'workspace', 'envelope-golden', 'snapshot.json'), 'utf8'));
const DATA_FOLDER = 'com.quillabrandt.desktop';
const NO_SANDBOX = 'the page runs without its sandbox';
// What the web engine's sandbox launcher takes from the program.
const NAMESPACES = ['mnt', 'pid', 'net', 'uts'];

/** The web processes below `pid`: the processes whose program is WebKitWebProcess. */
function webProcessesOf(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone
    }
  }
  const below = (child) => {
    for (let at = parents.get(child), steps = 0; at !== undefined && steps <= parents.size; at = parents.get(at), steps++) {
      if (at === pid) return true;
    }
    return false;
  };
  return [...parents.keys()].filter((child) => {
    if (!below(child)) return false;
    try {
      return path.basename(readFileSync(`/proc/${child}/cmdline`, 'utf8').split('\0')[0]) === 'WebKitWebProcess';
    } catch {
      return false;
    }
  });
}

const namespace = (pid, kind) => readlinkSync(`/proc/${pid}/ns/${kind}`);

// Everything under `folder` as the process `pid` sees it, relative to the
// folder, a few levels down.
function seenBy(pid, folder, depth = 4) {
  const root = `/proc/${pid}/root${folder}`;
  const found = [];
  const walk = (at, level) => {
    let entries;
    try {
      entries = readdirSync(path.join(root, at), { withFileTypes: true });
    } catch {
      return;
    }
    for (const entry of entries) {
      const relative = path.join(at, entry.name);
      found.push(relative);
      if (entry.isDirectory() && level < depth) walk(relative, level + 1);
    }
  };
  if (existsSync(root)) walk('', 1);
  return found;
}

/**
 * Checks the page's web processes of the program `pid` against the
 * program: namespaces of their own, a syscall filter, and none of `private`
 * (paths the program can read) in sight. Returns what of `home` they see.
 */
async function checkConfined(pid, home, privatePaths) {
  const pages = await waitUntil('a web process of the program', () => {
    const found = webProcessesOf(pid);
    return found.length ? found : null;
  }, 30000);
  for (const page of pages) {
    const shared = NAMESPACES.filter((kind) => namespace(page, kind) === namespace(pid, kind));
    if (shared.length) throw new Error(`the web process ${page} shares the program's ${shared.join(', ')} namespaces`);
    const filter = /^Seccomp:\s*(\d+)/m.exec(readFileSync(`/proc/${page}/status`, 'utf8'))?.[1];
    if (filter !== '2') throw new Error(`the web process ${page} runs without a syscall filter (Seccomp: ${filter})`);
    for (const file of privatePaths) {
      if (!existsSync(file)) throw new Error(`the program itself has no ${file}: nothing to hide`);
      if (existsSync(`/proc/${page}/root${file}`)) throw new Error(`the web process ${page} sees ${file}`);
    }
  }
  const visible = seenBy(pages[0], home);
  return `${pages.length} web process(es); of the home it sees ${visible.length ? visible.join(', ') : 'nothing'}`;
}

// Whether something answers a TCP connection on the loopback port.
const listening = (port) =>
  new Promise((resolve) => {
    const socket = createConnection({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });

/**
 * The program started as a user starts it: no --automation, no WebDriver;
 * its streams and home join the run's, like a harness host's.
 */
function startRelease(ctx, name, extraEnv) {
  const home = mkdtempSync(path.join(os.tmpdir(), 'qb-attack-home-'));
  ctx.homes.push(home);
  const runtime = path.join(home, 'run');
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const stream = (suffix, what) => {
    const file = path.join(ctx.runDir, `${name}.${suffix}`);
    writeFileSync(file, '');
    ctx.streams.push({ path: file, what: `${name}: ${what}` });
    return file;
  };
  const stderr = stream('host.stderr', 'the program, stderr');
  const child = spawn(ctx.binary, ctx.servicesArgs, {
    env: { ...hostEnvironment(home, runtime), ...extraEnv },
    cwd: home,
    stdio: ['ignore', openSync(stream('host.stdout', 'the program, stdout'), 'a'), openSync(stderr, 'a')],
  });
  let ended = null;
  child.on('exit', (code, signal) => (ended = signal ?? code));
  return {
    home,
    pid: child.pid,
    ended: () => ended,
    stderr: () => readFileSync(stderr, 'utf8'),
    async stop() {
      if (ended === null && alive(child.pid)) {
        child.kill('SIGKILL');
        await waitUntil(`the program ${child.pid} to end`, () => ended !== null, 10000);
      }
    },
  };
}

const parsed = (value) => (typeof value === 'string' ? JSON.parse(value) : value);
const mode = (file) => (statSync(file).mode & 0o777).toString(8).padStart(4, '0');

export async function run(ctx) {
  await ctx.check('a release start with the remote inspector variables set opens no inspector; its page runs sandboxed', async () => {
    const [http, server] = [await freePort(), await freePort()];
    const program = startRelease(ctx, 'release-inspector', {
      WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${http}`,
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${server}`,
    });
    try {
      // The page has booted and reached the host once its recovery store is locked.
      const lock = path.join(program.home, 'data', DATA_FOLDER, 'recovery', 'recovery.lock');
      await waitUntil('the page to reach the host', () => {
        if (program.ended() !== null) throw new Error(`the program ended (${program.ended()}): ${program.stderr().slice(-400)}`);
        return existsSync(lock);
      }, 60000);
      const open = [];
      if (await listening(http)) open.push(`WEBKIT_INSPECTOR_HTTP_SERVER's port ${http}`);
      if (await listening(server)) open.push(`WEBKIT_INSPECTOR_SERVER's port ${server}`);
      if (open.length) throw new Error(`an inspector listens on ${open.join(' and ')}`);
      const confined = await checkConfined(program.pid, program.home, [path.dirname(lock)]);
      if (program.stderr().includes(NO_SANDBOX)) throw new Error(`the program says: ${program.stderr().trim()}`);
      return `both ports closed; ${confined}`;
    } finally {
      await program.stop();
    }
  });

  const host = await ctx.startHost({ name: 'hardening' });
  const documents = path.join(host.home, 'Documents');
  mkdirSync(documents, { recursive: true });
  try {
    await ctx.check('a driven start runs its page sandboxed too, and the program and its About panel say so', async () => {
      const letter = path.join(documents, 'letter.txt');
      writeFileSync(letter, 'the user\'s own file\n');
      // The web engine binds its own media-keys folder inside the data folder;
      // the recovery copies beside it stay out of sight.
      const recovery = path.join(host.home, 'data', DATA_FOLDER, 'recovery');
      await waitUntil('the page to reach its recovery store', () => existsSync(path.join(recovery, 'recovery.lock')), 30000);
      const confined = await checkConfined(host.pid, host.home, [letter, recovery]);
      const [kind, answer] = await host.invoke('bridge_version');
      const version = parsed(answer);
      if (kind !== 'ok' || version?.sandbox !== 'on') throw new Error(`bridge_version: ${JSON.stringify(answer)}`);
      const { session } = host;
      await session.waitForElement('[data-testid="planner"][data-state="ready"]', 30000);
      await session.pointerClick(await session.waitForElement('[data-testid="about-toggle"]'));
      const shown = await session.waitFor('the sandbox line', `const line = document.querySelector('[data-testid="about-sandbox"]');
        return line ? [line.dataset.state, line.textContent] : null`);
      await session.pointerClick(await session.element('[data-testid="about-toggle"]'));
      if (shown[0] !== 'on') throw new Error(`the About panel shows ${JSON.stringify(shown)}`);
      if (host.stderrCount(NO_SANDBOX)) throw new Error('the program says its page runs without the sandbox');
      return `${confined}; About: "${shown[1]}"`;
    });

    await ctx.check('a workspace file sealed with the AI key is its owner\'s alone; one without the key follows the umask', async () => {
      const set = await host.invoke('credential_set', { input: { provider: 'openrouter', secret: ctx.aiKey, remember: false } });
      if (set[0] !== 'ok' || parsed(set[1]).ok !== true) throw new Error(`credential_set: ${JSON.stringify(set)}`);
      const main = windowIds(true);
      // The call waits on the host's question before it seals the key into a file.
      const sealing = host.invoke('secret_encode', { input: { snapshot, password: 'a file password of the test' } });
      const question = await waitUntil('the key question', () => windowIds(true).find((id) => !main.includes(id)), 20000);
      execFileSync('xdotool', ['windowfocus', '--sync', question]);
      execFileSync('xdotool', ['key', '--clearmodifiers', 'alt+o']);
      const sealed = parsed((await sealing)[1]);
      if (sealed?.ok !== true || sealed.value.includesSecrets !== true) throw new Error(`secret_encode: ${JSON.stringify(sealed).slice(0, 300)}`);
      const plain = JSON.stringify({ format: 'tessmorvelle-workspace-file', schemaVersion: 1, includesSecrets: false, data: snapshot });
      const umask = process.umask();
      const modes = {};
      for (const [name, text] of [['sealed', sealed.value.envelope], ['plain', plain]]) {
        const file = path.join(documents, `${name}.quillabrandt`);
        const saving = sendFrame(host, 'file_save', {
          target: { kind: 'new', suggestedName: name, accept: { description: 'Quillabrandt workspace', extensions: ['.quillabrandt'] } },
          content: { kind: 'text', mediaType: 'application/json' },
        }, text);
        await choosePath(file);
        const [kind, saved] = await saving;
        if (kind !== 'ok' || parsed(saved)?.ok !== true) throw new Error(`the ${name} save: ${JSON.stringify(saved)}`);
        modes[name] = mode(file);
      }
      const expected = { sealed: '0600', plain: (0o666 & ~umask).toString(8).padStart(4, '0') };
      if (JSON.stringify(modes) !== JSON.stringify(expected)) {
        throw new Error(`modes ${JSON.stringify(modes)}, expected ${JSON.stringify(expected)}`);
      }
      return `sealed ${modes.sealed}, plain ${modes.plain} (umask ${umask.toString(8).padStart(4, '0')})`;
    });
  } finally {
    await host.stop();
    rmSync(documents, { recursive: true, force: true });
  }
}
