// Starts the real host under WebKitWebDriver (the program runs with
// --automation in a private home, so no real user's data is touched) and
// collects the results of named checks.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { DEADLINE_MS, waitUntil } from './harness/wait.mjs';
import { WebDriver } from './webdriver.mjs';

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

const waitForDriver = (base) =>
  waitUntil('WebKitWebDriver to start', () => WebDriver.request(base, 'GET', '/status').then(() => true, () => false));

export class CheckList {
  constructor(suite) {
    this.suite = suite;
    this.results = [];
  }

  async check(name, body) {
    try {
      await body();
      this.results.push([name, true]);
      console.log(`ok - ${name}`);
    } catch (error) {
      this.results.push([name, false]);
      console.log(`not ok - ${name}: ${error.message}`);
    }
  }

  fail(name, error) {
    this.results.push([name, false]);
    console.log(`not ok - ${name}: ${error.message}`);
  }

  finish() {
    const failed = this.results.filter(([, ok]) => !ok).length;
    console.log(`${this.suite}: ${this.results.length - failed} passed, ${failed} failed`);
    process.exit(failed ? 1 : 0);
  }
}

// Runs `body(session, { home })` against a freshly started host and always
// stops the driver (which ends the program) afterwards. `extraArgs` follow
// --automation on the program's command line; `home` is the program's
// private home folder. `options.home` starts the program again in the home
// of an earlier one (its data folder included); `options.runtime` gives it
// a runtime folder of its own, so it does not hand over to a program still
// running there.
export async function withHostSession(binary, checks, body, extraArgs = [], options = {}) {
  const port = await freePort();
  const home = options.home ?? mkdtempSync(path.join(os.tmpdir(), 'qb-e2e-'));
  // A private runtime folder, so this program's single-instance lock is its own.
  const runtime = path.join(home, options.runtime ?? 'run');
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_RUNTIME_DIR: runtime,
    // A session bus address that leads nowhere unless the caller brings a
    // bus: nothing autolaunches a bus or a keyring prompt for a test.
    DBUS_SESSION_BUS_ADDRESS: process.env.QB_TEST_SESSION_BUS ?? `unix:path=${path.join(home, 'no-bus')}`,
  };
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env,
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  const base = `http://127.0.0.1:${port}`;
  let session;
  try {
    await waitForDriver(base);
    session = await WebDriver.connect(base, {
      'webkitgtk:browserOptions': { binary: path.resolve(binary), args: ['--automation', ...extraArgs] },
    });
    // A script that hangs fails instead of stalling the suite, after the
    // shared deadline rather than the moment a busy machine needs.
    await session.call('POST', '/timeouts', { script: DEADLINE_MS });
    // The language runtime names the document in the chosen language once it starts.
    await session.waitFor('the page title', 'return document.title.startsWith("Quillabrandt")');
    await body(session, { home });
  } catch (error) {
    checks.fail('host session', error);
  } finally {
    if (session) await session.close();
    driver.kill();
  }
}

// Runs `body` in the page as an asynchronous WebDriver script; the body ends
// by calling done(result).
export function runAsync(session, body) {
  return session.call('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1]; ${body}`,
    args: [],
  });
}

// Calls a bridge command through the page script: ['ok', value] or
// ['refused', message].
export function invoke(session, command, args) {
  return runAsync(
    session,
    `window.__QUILLABRANDT__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args ?? {})}).then(
       (value) => done(['ok', value]), (error) => done(['refused', String(error.message)]));`,
  );
}

// Member order aside, as the page's JSON.parse would see it: WebDriver
// hands objects back with their keys sorted.
const canonical = (value) =>
  JSON.stringify(value, (_, v) =>
    v && typeof v === 'object' && !Array.isArray(v) ? Object.fromEntries(Object.entries(v).sort()) : v,
  );

export function equal(actual, expected, what) {
  if (canonical(actual) !== canonical(expected)) {
    throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
  }
}

// The program started for `home` with that runtime folder: found by its
// environment, since the driver starts it.
export function programOf(home, runtime) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const command = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      if (!path.basename(command[0]).startsWith('quillabrandt')) continue;
      const env = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (env.includes(`HOME=${home}`) && env.includes(`XDG_RUNTIME_DIR=${path.join(home, runtime)}`)) return Number(entry);
    } catch {
      // gone, or not ours to read
    }
  }
  return null;
}

export const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(' ')[2] !== 'Z';
  } catch {
    return false;
  }
};

// Ends the program a finished session left behind in `home`. A closed
// session does not end the program at once (a close question or the
// recovery store can keep it alive), and a restart on the same data folder
// must not race it. Its recovery copy is written by then, so it is ended
// outright rather than waited for.
export async function endProgram(home, runtime = 'run') {
  const pid = programOf(home, runtime);
  if (pid === null || !alive(pid)) return;
  process.kill(pid, 'SIGKILL');
  await waitUntil(`the program ${pid} to end`, () => !alive(pid));
}
