// The attack and leak suite's harness: the preconditions it refuses to run
// without (Xvfb, the private bus with an unlocked keyring, the fake
// services), hosts started with every stream written to a file, the page's
// console gathered through a script, the `bridge_version` probe every
// hostile case ends with, and the report of every case's outcome.
//
// The context every case module's `run(ctx)` receives:
//
//   ctx.binary        the end-to-end program (quillabrandt-e2e)
//   ctx.outDir        the run's output folder (build/test-output)
//   ctx.runDir        <outDir>/attack: every captured stream lives here
//   ctx.services      the fake services file, parsed: { cloudOrigin,
//                     modelOrigin, cloudControl, caBundlePem, resolve }
//   ctx.servicesArgs  the program arguments that point it at the fakes
//   ctx.aiKey         a random key the fake model service accepts (the
//                     harness draws it; nothing else knows it)
//   ctx.streams       every captured stream file so far: { path, what }
//                     (each host's stdout and stderr, WebKitWebDriver's,
//                     the fakes', each session's page console)
//   ctx.homes         every HOME folder a host of this run used
//   ctx.invokeKeys    the invoke key of every session started so far:
//                     { host (its name), key }, in the order they started;
//                     the leak search looks for each (no log may hold one)
//   ctx.check(name, body)   runs one case; its outcome goes to the report,
//                     with the text `body` resolves to (if any) as a note
//   ctx.stopHosts()   ends every host started so far, so their files are
//                     complete (the leak search calls it first)
//   ctx.startHost(options)  -> Host (below)
//   ctx.bridgeVersion(host) resolves when the program still answers
//                     `bridge_version` with the contract; throws otherwise
//
//   ctx.launchSecond(host, args, program?) -> { code, signal }: the program
//                     started again in `host`'s home and runtime folder (so
//                     it hands `args` over to `host` and ends), streams
//                     captured; `program` in its place (a wrapper that
//                     finds the program in QB_PROGRAM) when given
//   ctx.cases         the outcomes so far ({ name, ok, ms, detail })
//   The entry ends the hosts and the fakes after the last module, then
//   removes the homes: whatever searches them runs before.
//
// A Host: { name, session (WebDriver), invokeKey (the key its page sends,
// read as the page started), home, runtime (its runtime folder),
// instanceSocket (the single-instance socket path), pid (the program),
// env (what it runs in), invoke(command, args) -> ['ok', value] |
// ['refused', text], script(body) (an async page script ending with
// done(result)), reinstallConsole() (after a reload), collectConsole()
// (appends what the page wrote since to its console file; stop() does it
// too), stderrCount(text) (lines of the program's stderr holding `text`),
// stop() }.
// startHost options: { name, args (after --automation and the fakes'
// arguments), services (false: without the fakes' arguments), home (an
// earlier host's, to start again on its data), runtime (folder name under
// home, default "run") }.
import { spawn, execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, appendFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { alive, freePort, programOf } from '../host-session.mjs';
import { waitUntil } from '../host-window.mjs';
import { WebDriver } from '../webdriver.mjs';
import { contractVersion } from '../../tools/versions.mjs';

const INSTANCE_FOLDER = 'com.quillabrandt.desktop';

// Gathers what the page writes to its console, into an array the harness
// reads back; kept across nothing, so a reload needs it again.
const CONSOLE_HOOK = `
  if (!window.__qbConsole) {
    const lines = [];
    Object.defineProperty(window, '__qbConsole', { value: lines });
    for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
      const original = console[level].bind(console);
      console[level] = (...parts) => {
        try { lines.push(level + ' ' + parts.map((p) => (typeof p === 'string' ? p : String(p && p.stack || p))).join(' ')); } catch {}
        original(...parts);
      };
    }
    window.addEventListener('error', (e) => lines.push('uncaught ' + e.message));
    window.addEventListener('unhandledrejection', (e) => lines.push('unhandled ' + String(e.reason && e.reason.message || e.reason)));
  }
  return true;`;

/**
 * The page's invoke key, read the way any script of the page could: by
 * watching the headers of one of its own calls. The harness keeps each
 * session's for the leak search, since a key dies with its process.
 */
export const CAPTURE_INVOKE_KEY = `
  const original = window.fetch;
  let key = null;
  window.fetch = function (url, init) {
    if (key === null && init && init.headers) key = init.headers['X-Quillabrandt-Key'] ?? null;
    return original.apply(this, arguments);
  };
  window.__QUILLABRANDT__.invoke('bridge_version').then(
    () => { window.fetch = original; done(key); },
    () => { window.fetch = original; done(null); });`;

/** The outcomes of every case, in the order they ran. */
class Cases {
  constructor() {
    this.results = [];
  }

  async check(name, body) {
    const start = Date.now();
    try {
      const note = await body();
      this.results.push({ name, ok: true, ms: Date.now() - start, detail: typeof note === 'string' ? note : '' });
      console.log(`ok - ${name}${typeof note === 'string' ? ` (${note})` : ''}`);
    } catch (error) {
      this.results.push({ name, ok: false, ms: Date.now() - start, detail: String(error?.message ?? error) });
      console.log(`not ok - ${name}: ${error?.message ?? error}`);
    }
  }

  fail(name, error) {
    this.results.push({ name, ok: false, ms: 0, detail: String(error?.message ?? error) });
    console.log(`not ok - ${name}: ${error?.message ?? error}`);
  }
}

// The report: every case with its outcome, as Markdown.
export function writeReport(ctx) {
  const rows = ctx.cases.results;
  const failed = rows.filter((r) => !r.ok).length;
  const cell = (text) => String(text).replace(/\|/g, '\\|').replace(/\n/g, ' ');
  const lines = [
    '# Attack and leak suite',
    '',
    `${rows.length - failed} passed, ${failed} failed.`,
    '',
    '| case | outcome | detail |',
    '|---|---|---|',
    ...rows.map((r) => `| ${cell(r.name)} | ${r.ok ? 'passed' : 'FAILED'} | ${cell(r.detail ?? '')} |`),
    '',
    `Captured streams: ${ctx.streams.length}; homes: ${ctx.homes.length}.`,
    '',
  ];
  const file = path.join(ctx.outDir, 'attack-report.md');
  writeFileSync(file, lines.join('\n'));
  return { file, failed };
}

// Throws unless the private bus answers with an unlocked default keyring.
function requireKeyring() {
  const bus = process.env.QB_TEST_SESSION_BUS;
  if (!bus) throw new Error('QB_TEST_SESSION_BUS is not set: run this through tools/test.sh');
  let answer;
  try {
    answer = execFileSync('gdbus', ['call', '--address', bus, '--dest', 'org.freedesktop.secrets',
      '--object-path', '/org/freedesktop/secrets/aliases/default', '--method', 'org.freedesktop.DBus.Properties.Get',
      'org.freedesktop.Secret.Collection', 'Locked'], { encoding: 'utf8', timeout: 10000, stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (error) {
    throw new Error(`the keyring does not answer on the private bus: ${String(error.stderr || error.message).trim()}`);
  }
  if (!/false/.test(answer)) throw new Error(`the keyring is locked: ${answer.trim()}`);
}

/**
 * Everything a run needs before its first case; throws (so the suite
 * fails, never skips) when Xvfb, the keyring or the fakes are missing.
 */
export async function openRun({ binary, fakeServices, outDir }) {
  if (!binary || !fakeServices || !outDir) throw new Error('usage: attack.e2e.mjs <quillabrandt-e2e> <fake_services> <output dir>');
  if (!process.env.DISPLAY) throw new Error('no X display: run this under xvfb-run');
  requireKeyring();
  // GTK's own file chooser, in the program's process, where the suite's
  // chooser helper reaches it over the private bus.
  process.env.GTK_USE_PORTAL = '0';
  // Only this run's streams: the leak search reads every file here.
  const runDir = path.join(outDir, 'attack');
  rmSync(runDir, { recursive: true, force: true });
  mkdirSync(runDir, { recursive: true });
  const streams = [];
  const homes = [];
  const cleanups = [];

  const streamFile = (name, what) => {
    const file = path.join(runDir, name);
    writeFileSync(file, '');
    streams.push({ path: file, what });
    return file;
  };

  const aiKey = `sk-or-v1-${randomBytes(24).toString('hex')}`;
  const work = mkdtempSync(path.join(os.tmpdir(), 'qb-attack-'));
  const servicesFile = path.join(work, 'services.json');
  const fakesOut = openSync(streamFile('fake-services.stdout', 'the fake services, stdout'), 'a');
  const fakesErr = openSync(streamFile('fake-services.stderr', 'the fake services, stderr'), 'a');
  const fakes = spawn(fakeServices, [servicesFile, `--accept-key=${aiKey}`], { stdio: ['pipe', fakesOut, fakesErr] });
  let fakesExit = null;
  fakes.on('exit', (code, signal) => (fakesExit = signal ?? code));
  cleanups.push(() => {
    fakes.stdin.end();
    fakes.kill();
  });
  await waitUntil('the fake services to start', () => {
    if (fakesExit !== null) throw new Error(`the fake services ended (${fakesExit}) before they started`);
    return existsSync(servicesFile) && readFileSync(servicesFile, 'utf8').trim().endsWith('}');
  }, 20000);
  const services = JSON.parse(readFileSync(servicesFile, 'utf8'));

  let hostCount = 0;
  let launchCount = 0;
  const hosts = [];
  const ctx = {
    binary: path.resolve(binary),
    outDir,
    runDir,
    services,
    servicesArgs: [`--test-services=${servicesFile}`],
    aiKey,
    streams,
    homes,
    invokeKeys: [],
    cases: new Cases(),
    check: (name, body) => ctx.cases.check(name, body),
    bridgeVersion: (host) => bridgeVersion(host),
    launchSecond: (host, args = [], program = ctx.binary) => launchSecond(ctx, host, args, program, ++launchCount, streamFile),
    startHost: async (options = {}) => {
      const host = await startHost(ctx, options, ++hostCount, streamFile, cleanups);
      hosts.push(host);
      return host;
    },
    // Ends every host started so far (their files are complete then).
    async stopHosts() {
      for (const host of hosts) await host.stop();
    },
    // Ends the hosts and the fakes, then removes the run's homes.
    async close() {
      for (const cleanup of cleanups.reverse()) {
        try {
          await cleanup();
        } catch {
          // each cleanup stands alone
        }
      }
      for (const home of homes) rmSync(home, { recursive: true, force: true });
      rmSync(work, { recursive: true, force: true });
    },
  };
  return ctx;
}

/** What a host of the run runs in: its own home and runtime folder, the private bus. */
export function hostEnvironment(home, runtime) {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_RUNTIME_DIR: runtime,
    DBUS_SESSION_BUS_ADDRESS: process.env.QB_TEST_SESSION_BUS,
  };
}

async function startHost(ctx, options, number, streamFile, cleanups) {
  const name = options.name ?? `host-${number}`;
  const label = `${String(number).padStart(2, '0')}-${name.replace(/[^a-z0-9-]+/gi, '-')}`;
  const home = options.home ?? mkdtempSync(path.join(os.tmpdir(), 'qb-attack-home-'));
  if (!ctx.homes.includes(home)) ctx.homes.push(home);
  const runtimeName = options.runtime ?? 'run';
  const runtime = path.join(home, runtimeName);
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const env = hostEnvironment(home, runtime);
  // The driver starts the program itself; a wrapper in its place sends the
  // program's own streams to files of its own.
  const hostOut = streamFile(`${label}.host.stdout`, `${name}: the program, stdout`);
  const hostErr = streamFile(`${label}.host.stderr`, `${name}: the program, stderr`);
  const wrapper = path.join(ctx.runDir, `${label}.wrapper.sh`);
  const quote = (text) => `'${text.replace(/'/g, `'\\''`)}'`;
  writeFileSync(wrapper, `#!/bin/sh\nexec ${quote(ctx.binary)} "$@" >>${quote(hostOut)} 2>>${quote(hostErr)}\n`);
  chmodSync(wrapper, 0o755);

  const driverOut = openSync(streamFile(`${label}.webdriver.stdout`, `${name}: WebKitWebDriver, stdout`), 'a');
  const driverErr = openSync(streamFile(`${label}.webdriver.stderr`, `${name}: WebKitWebDriver, stderr`), 'a');
  const consoleFile = streamFile(`${label}.console`, `${name}: the page console`);
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: ['ignore', driverOut, driverErr] });
  let driverExit = null;
  driver.on('exit', (code, signal) => (driverExit = signal ?? code));
  const base = `http://127.0.0.1:${port}`;
  await waitUntil('WebKitWebDriver to start', async () => {
    if (driverExit !== null) throw new Error(`WebKitWebDriver ended (${driverExit})`);
    try {
      await WebDriver.request(base, 'GET', '/status');
      return true;
    } catch {
      return false;
    }
  }, 10000);

  let session;
  let stopped = false;
  const host = {
    name,
    home,
    runtime,
    env,
    instanceSocket: path.join(runtime, INSTANCE_FOLDER, 'instance.sock'),
    pid: null,
    invokeKey: null,
    get session() {
      return session;
    },
    invoke: (command, args) => invokeIn(session, command, args),
    script: (body) => scriptIn(session, body),
    reinstallConsole: () => session.execute(CONSOLE_HOOK),
    stderrCount: (text) => readFileSync(hostErr, 'utf8').split('\n').filter((line) => line.includes(text)).length,
    async collectConsole() {
      if (!session) return;
      try {
        const lines = await session.execute('const l = window.__qbConsole || []; const c = l.slice(); l.length = 0; return c;');
        if (lines.length) appendFileSync(consoleFile, lines.join('\n') + '\n');
      } catch {
        // the page may be gone; what was gathered before stays
      }
    },
    async stop() {
      if (stopped) return;
      stopped = true;
      await host.collectConsole();
      if (session) await session.close();
      driver.kill();
      const pid = host.pid ?? programOf(home, runtimeName);
      if (pid !== null && alive(pid)) {
        process.kill(pid, 'SIGKILL');
        await waitUntil(`the program ${pid} to end`, () => !alive(pid), 10000);
      }
    },
  };
  cleanups.push(() => host.stop());
  try {
    session = await WebDriver.connect(base, {
      'webkitgtk:browserOptions': {
        binary: wrapper,
        args: ['--automation', ...(options.services === false ? [] : ctx.servicesArgs), ...(options.args ?? [])],
      },
    });
    await session.call('POST', '/timeouts', { script: 60000 });
    await session.waitFor('the page title', 'return document.title.startsWith("Quillabrandt")', 30000);
    await session.execute(CONSOLE_HOOK);
    // A line of the harness's own, so an empty console file means a broken hook.
    await session.execute('console.info("the attack suite gathers this console"); return true;');
    host.pid = programOf(home, runtimeName);
    const key = await host.script(CAPTURE_INVOKE_KEY);
    if (typeof key !== 'string' || key.length < 16) throw new Error(`${name}: the page sent no invoke key to remember`);
    host.invokeKey = key;
    ctx.invokeKeys.push({ host: name, key });
  } catch (error) {
    await host.stop();
    throw error;
  }
  return host;
}

// A second process of the program for a running host: same home, same
// runtime folder, so it meets the first one's single-instance socket.
function launchSecond(ctx, host, args, program, number, streamFile) {
  const label = `launch-${String(number).padStart(2, '0')}`;
  const out = openSync(streamFile(`${label}.stdout`, `${label}: a second launch, stdout`), 'a');
  const err = openSync(streamFile(`${label}.stderr`, `${label}: a second launch, stderr`), 'a');
  const child = spawn(program, args, { env: { ...host.env, QB_PROGRAM: ctx.binary }, cwd: host.home, stdio: ['ignore', out, err] });
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (code, signal) => resolve({ code, signal }));
  });
}

// Runs `body` in the page as an asynchronous script; it ends by calling done(result).
function scriptIn(session, body) {
  return session.call('POST', '/execute/async', { script: `const done = arguments[arguments.length - 1]; ${body}`, args: [] });
}

// A bridge command through the page script: ['ok', value] or ['refused', text].
function invokeIn(session, command, args) {
  return scriptIn(
    session,
    `window.__QUILLABRANDT__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args ?? {})}).then(
       (value) => done(['ok', value]), (error) => done(['refused', String(error.message)]));`,
  );
}

/** Resolves when the program still answers `bridge_version` with the contract. */
export async function bridgeVersion(host) {
  if (host.pid !== null && !alive(host.pid)) throw new Error(`the program ${host.pid} is gone`);
  const answer = await host.invoke('bridge_version').catch((error) => ['error', error.message]);
  let contract = null;
  try {
    const record = typeof answer[1] === 'string' ? JSON.parse(answer[1]) : answer[1];
    contract = answer[0] === 'ok' ? record?.contract : null;
  } catch {
    // not the record
  }
  if (contract !== contractVersion()) throw new Error(`the program no longer answers bridge_version: ${JSON.stringify(answer)}`);
  return answer;
}
