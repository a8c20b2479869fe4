// Benchmark: from exec to the start screen answering a click, in the real
// program under Xvfb, beside the same measure for a bare WebKitGTK window
// with a static page (the floor). Goal: the program's answer within 1 s on
// an idle machine.
//
// Both programs are started the same way: WebKitWebDriver runs them with
// --automation through a wrapper that stamps the wall clock just before it
// execs the program. A short poll finds the start button enabled ("shown"), a real
// pointer click goes to it, and a mutation observer put into the page
// before the click stamps the moment the answer appears ("answered": the
// cargo form in the program, a line of text in the floor). The page's
// stamps are its wall clock (performance.timeOrigin + now), the same clock
// the wrapper reads. Runs alternate between the two so a busy machine
// weighs on both alike.
//
// After the runs the starts of each are broken down from the page's own
// timing (below), each step as its median over the runs.
// With a baseline program (an older build) it is measured in the same runs
// as "before".
// Usage: node start.bench.mjs <quillabrandt binary> <floor binary> [runs] [baseline binary]
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { alive, freePort } from './host-session.mjs';
import { waitUntil } from './harness/wait.mjs';
import { WebDriver } from './webdriver.mjs';

const [binary, floorBinary, runsArg, baseline] = process.argv.slice(2);
if (!binary || !floorBinary) {
  console.error('usage: node start.bench.mjs <quillabrandt binary> <floor binary> [runs] [baseline binary]');
  process.exit(2);
}
for (const file of [binary, floorBinary, ...(baseline ? [baseline] : [])]) {
  if (!existsSync(file) || !statSync(file).isFile()) {
    console.error(`start.bench: ${file} is not a program`);
    process.exit(2);
  }
}
const RUNS = Number(runsArg ?? 5);
const GOAL_MS = 1000;
const START = '[data-testid="start-new"]';
const CARGO_FORM = '[data-testid="cargo-form"]';
const PROGRAMS = [
  { name: 'quillabrandt', binary, answer: CARGO_FORM },
  ...(baseline ? [{ name: 'before', binary: baseline, answer: CARGO_FORM }] : []),
  { name: 'floor', binary: floorBinary, answer: '[data-testid="start-answered"]' },
];
// A start that has not answered by then is a failure, not a figure.
const DEADLINE_MS = 60_000;

const pageNow = 'performance.timeOrigin + performance.now()';

async function waitForDriver(base) {
  await waitUntil('the driver', () => fetch(`${base}/status`).then((r) => r.ok, () => false), DEADLINE_MS);
}

// Polls `script` without the suites' pause: the step between two probes is
// the measure's resolution.
async function poll(session, what, script) {
  const start = Date.now();
  let last;
  while (Date.now() - start < DEADLINE_MS) {
    try {
      last = await session.execute(script);
      if (last) return last;
    } catch (error) {
      // The page is still being replaced by the program's own.
      last = error.message;
    }
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

async function startOnce(program) {
  const home = mkdtempSync(path.join(os.tmpdir(), 'qb-start-bench-'));
  const runtime = path.join(home, 'run');
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const stamp = path.join(home, 'exec-stamp');
  const wrapper = path.join(home, 'launch');
  // $$ survives the exec, so the stamp names the program's own process.
  writeFileSync(wrapper, `#!/bin/sh\necho "$$ $(date +%s%N)" > '${stamp}'\nexec '${path.resolve(program.binary)}' "$@"\n`);
  chmodSync(wrapper, 0o755);
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_RUNTIME_DIR: runtime,
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(home, 'no-bus')}`,
  };
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  let pid = null;
  try {
    await waitForDriver(base);
    const session = await WebDriver.connect(base, { 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } });
    const shownAt = await poll(
      session,
      'the start button',
      `const button = document.querySelector(${JSON.stringify(START)}); return button && !button.disabled ? ${pageNow} : null;`,
    );
    await session.execute(
      `const selector = ${JSON.stringify(program.answer)};
       const seen = () => { if (window.__answeredAt === undefined && document.querySelector(selector)) window.__answeredAt = ${pageNow}; };
       new MutationObserver(seen).observe(document.documentElement, { childList: true, subtree: true, attributes: true });
       // When the click reached the page: a busy page takes it late.
       window.addEventListener('pointerdown', () => { window.__clickedAt ??= ${pageNow}; }, { capture: true });
       return true;`,
    );
    await session.pointerClick(await session.element(START));
    const answeredAt = await poll(session, 'the answer to the click', 'return window.__answeredAt ?? null;');
    const [stampPid, stampNs] = readFileSync(stamp, 'utf8').trim().split(' ');
    pid = Number(stampPid);
    const execAt = Number(BigInt(stampNs) / 1000n) / 1000;
    const clickedAt = await session.execute('return window.__clickedAt ?? null;');
    const result = { shown: shownAt - execAt, clicked: clickedAt === null ? NaN : clickedAt - execAt, answered: answeredAt - execAt };
    // Read after the answer, so it weighs on no figure.
    result.detail = await breakdown(session, execAt);
    // From the page's own start: what the page's work costs, without the
    // processes' start, whose spread from run to run hides a page's change.
    result.fromPage = result.answered - result.detail.page;
    return result;
  } finally {
    // The program is ended outright, before the driver: closing the session
    // would ask it to close, and the project the click started holds it at
    // its close question.
    if (pid === null) {
      try {
        pid = Number(readFileSync(stamp, 'utf8').split(' ')[0]);
      } catch {
        // never started
      }
    }
    if (pid && alive(pid)) {
      process.kill(pid, 'SIGKILL');
      await waitUntil(`the program ${pid} to end`, () => !alive(pid), DEADLINE_MS);
    }
    driver.kill();
    rmSync(home, { recursive: true, force: true });
  }
}

// Where the program's start went, from the page's own timing: its
// document, and the start-up's marks (the boot, the handshake, the host
// ports, the language, the engine).
async function breakdown(session, execAt) {
  return session.execute(
    `const at = (ms) => Math.round(performance.timeOrigin + ms - ${execAt});
     const nav = performance.getEntriesByType('navigation')[0];
     return {
       page: at(0),
       document: nav ? at(nav.responseEnd) : null,
       marks: performance.getEntriesByType('mark').filter((m) => m.name.startsWith('start:')).map((m) => [m.name.slice(6), at(m.startTime)]),
     };`,
  );
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => `${Math.round(value)} ms`.padStart(8);

const results = Object.fromEntries(PROGRAMS.map((p) => [p.name, []]));
console.log(`start: exec to the start screen answering a click, ${RUNS} runs each (shown / answered)`);
for (let run = 1; run <= RUNS; run += 1) {
  const line = [];
  for (const program of PROGRAMS) {
    const result = await startOnce(program);
    results[program.name].push(result);
    line.push(`${program.name} ${ms(result.shown)} / ${ms(result.answered)}`);
  }
  console.log(`  run ${run}: ${line.join('   ')}`);
}
for (const program of PROGRAMS) {
  const all = results[program.name];
  console.log(
    `  median ${program.name.padEnd(12)} shown ${ms(median(all.map((r) => r.shown)))}   click reached ${ms(median(all.map((r) => r.clicked)))}   answered ${ms(median(all.map((r) => r.answered)))}   answered after the page began ${ms(median(all.map((r) => r.fromPage)))}`,
  );
}
const answered = median(results.quillabrandt.map((r) => r.answered));
const floor = median(results.floor.map((r) => r.answered));
console.log(
  `  program over floor ${ms(answered - floor)}; goal: answered within ${GOAL_MS} ms on an idle machine (${answered <= GOAL_MS ? 'met' : 'not met'} in this run; load average ${os.loadavg()[0].toFixed(1)})`,
);
// A step missing from a run (the floor has no marks) is left out of its median.
for (const program of PROGRAMS) {
  const details = results[program.name].map((r) => r.detail);
  const steps = new Map([['page', []], ['document', []]]);
  for (const detail of details) {
    steps.get('page').push(detail.page);
    if (detail.document !== null) steps.get('document').push(detail.document);
    for (const [mark, at] of detail.marks) steps.set(mark, [...(steps.get(mark) ?? []), at]);
  }
  const line = [...steps]
    .filter(([, values]) => values.length)
    .map(([step, values]) => [step, Math.round(median(values))])
    .sort((a, b) => a[1] - b[1])
    .map(([step, at]) => `${step} ${at}`);
  console.log(`  starts of ${program.name}, median ms after exec: ${line.join(', ')}`);
}
