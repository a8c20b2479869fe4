// Benchmark: how long the page's thread is held at a time with a large
// workspace (four projects, 2,000 rows, 2,000 units, their plans: about
// 1.2 MB) in the real program under Xvfb. The workspace is opened through
// My Space and the real GTK chooser, left alone, then saved in place; the
// longest task of each phase is printed. Goal: none over 200 ms while it
// opens or saves, none over 100 ms while idle.
//
// Long tasks are read from the page's PerformanceObserver where the engine
// reports them; WebKitGTK has no "longtask" entries, so there a heartbeat
// timer stands in: the longest gap between its beats, less its period, is
// the longest time the thread was held.
//
// With a second program (an older build) both are measured in the same run
// and printed side by side, "before" and "after".
// Usage: node workspace-tasks.bench.mjs <wasm dir> <quillabrandt binary> [baseline binary]
import { existsSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { chooserState, GtkChooser, startAccessibilityBus } from './gtk-chooser.mjs';
import { waitUntil } from './host-window.mjs';
import { CheckList, withHostSession } from './host-session.mjs';
import { largeWorkspaceFile } from './large-workspace-fixture.mjs';

const [wasmDir, binary, baseline] = process.argv.slice(2);
if (!wasmDir || !binary) {
  console.error('usage: node workspace-tasks.bench.mjs <wasm dir> <quillabrandt binary> [baseline binary]');
  process.exit(2);
}
const GOALS = { open: 200, idle: 100, save: 200 };
const IDLE_MS = 10_000;
const BEAT_MS = 5;

// The monitor: every long task (or stall between beats) with its start; a
// phase begins when the page is told, and a task counts for the phase it
// began in, however late its end is reported. What runs before the open
// (the start-up settling) is printed as "start", without a goal.
const MONITOR = `
  if (window.__tasks) return true;
  const tasks = (window.__tasks = { phases: [['start', performance.now()]], stalls: [] });
  const note = (start, ms) => { if (ms > 16) tasks.stalls.push([start, ms]); };
  if (PerformanceObserver.supportedEntryTypes.includes('longtask')) {
    tasks.source = 'longtask';
    new PerformanceObserver((list) => { for (const entry of list.getEntries()) note(entry.startTime, entry.duration); }).observe({ type: 'longtask' });
  } else {
    tasks.source = 'heartbeat';
    let last = performance.now();
    const beat = () => {
      const now = performance.now();
      note(last, now - last - ${BEAT_MS});
      last = now;
      setTimeout(beat, ${BEAT_MS});
    };
    setTimeout(beat, ${BEAT_MS});
  }
  return true;`;
const SETTLED_MS = 3000;
/** Milliseconds since the last task over 50 ms ended, or since the monitor started. */
const quietFor = (session) =>
  session.execute(`const t = window.__tasks; const ends = t.stalls.filter(([, ms]) => ms > 50).map(([at, ms]) => at + ms); return performance.now() - Math.max(t.phases[0][1], ...ends);`);
const phase = (session, name) => session.execute(`window.__tasks.phases.push([${JSON.stringify(name)}, performance.now()]); return true;`);

/** The longest task of each phase, by where it began. */
async function longest(session) {
  const { phases, stalls, source } = await session.execute('return window.__tasks;');
  // User Timing marks (performance.mark, put in while looking for a cause) show where a long task was.
  const marks = await session.execute('return performance.getEntriesByType("mark").map((m) => [m.name, m.startTime]);');
  const result = {};
  for (const [start, ms] of stalls) {
    const [name, at] = phases.filter(([, begun]) => begun <= start).at(-1) ?? ['start', 0];
    // Steps within a phase ("open: chosen") count for the phase.
    const whole = name.split(':')[0];
    result[whole] = Math.max(result[whole] ?? 0, ms);
    if (process.env.QB_BENCH_VERBOSE && ms > 100) {
      const inside = marks.filter(([, t]) => t >= start - 1 && t <= start + ms + 10).map(([n, t]) => `${n}@${Math.round(t - start)}`);
      console.log(`  ${Math.round(ms)} ms in ${name}, ${Math.round(start - at)} ms after it began: ${inside.join(', ')}`);
    }
  }
  return { source, longest: result };
}
const projects = (session) => session.execute('return document.querySelectorAll(".planner-recent__item").length;');

async function button(session, text) {
  await session.waitFor(`the button ${text}`, `return [...document.querySelectorAll('button')].some((b) => b.textContent === ${JSON.stringify(text)} && !b.disabled && b.offsetParent !== null);`, 60000);
  const found = await session.call('POST', '/elements', { using: 'xpath', value: `//button[normalize-space(.)=${JSON.stringify(text)}]` });
  for (const element of found.reverse()) {
    const id = Object.values(element)[0];
    if (await session.call('GET', `/element/${id}/displayed`)) return id;
  }
  throw new Error(`no visible button ${text}`);
}

async function ready(session) {
  await session.call('POST', '/timeouts', { script: 120000 });
  await session.waitFor('the planner', `return document.querySelector('[data-testid="planner"]')?.dataset.state === 'ready';`, 60000);
  if ((await session.execute('return document.querySelector("[data-testid=planner]").dataset.experience;')) === 'start') {
    await session.click(await session.waitForElement('[data-testid="experience-switch"] button:nth-child(2)'));
    await session.waitForElement('[data-testid="planner"][data-experience="full"]');
  }
}

const openPanel = async (session) => {
  await session.click(await session.waitForElement('[data-testid="workspace-file-button"]:not([disabled])', 60000));
  await session.waitFor('the manage view', 'return document.querySelector("[data-testid=workspace-panel] [data-view]")?.dataset.view === "manage";', 60000);
};
const panelClosed = (session) => session.waitFor('the panel to close', 'return document.querySelector("[data-testid=workspace-panel]") === null;', 120000);

// The recovery copy the program wrote last: its newest slot on disk.
function newestSlot(home) {
  const folder = path.join(home, 'data', 'com.quillabrandt.desktop', 'recovery');
  if (!existsSync(folder)) return null;
  const slots = readdirSync(folder).filter((name) => name.endsWith('.qvlr')).map((name) => statSync(path.join(folder, name)));
  return slots.sort((a, b) => b.mtimeMs - a.mtimeMs)[0] ?? null;
}
/** Until the large workspace is in a recovery copy written after `since`. */
const copyWritten = (home, since) =>
  waitUntil('the recovery copy', () => {
    const slot = newestSlot(home);
    return slot !== null && slot.mtimeMs > since && slot.size > 1_000_000;
  }, 120000);

async function measure(program, file, checks) {
  let result = null;
  await withHostSession(program, checks, async (session, { home }) => {
    await ready(session);
    const target = path.join(home, 'Large.quillabrandt');
    writeFileSync(target, file);
    await session.execute(MONITOR);
    // The start-up (the first 3D frame compiles its shaders) is not the
    // open: the open begins once the page has been quiet for a while.
    await waitUntil('the page to settle', async () => (await quietFor(session)) >= SETTLED_MS, 120000);

    await phase(session, 'open');
    const opened = Date.now();
    await openPanel(session);
    await session.click(await button(session, 'Open workspace'));
    // The close guard asks first when the work so far is kept nowhere else.
    const guard = 'return [...document.querySelectorAll("button")].some((b) => b.textContent === "Do not save and open" && b.offsetParent !== null);';
    await waitUntil('the chooser or the guard', async () => chooserState()?.open || (await session.execute(guard)), 60000);
    if (!chooserState()?.open) await session.click(await button(session, 'Do not save and open'));
    const chooser = await GtkChooser.waitOpen();
    await chooser.choose(target);
    await phase(session, 'open: chosen');
    await panelClosed(session);
    await waitUntil('the four projects', async () => (await projects(session)) === 4, 120000);
    await phase(session, 'open: shown');
    await copyWritten(home, opened);

    await phase(session, 'idle');
    const idleEnds = Date.now() + IDLE_MS;
    await waitUntil('the idle time to pass', () => Date.now() >= idleEnds, IDLE_MS + 5000);

    const before = statSync(target).mtimeMs;
    await phase(session, 'save');
    const saved = Date.now();
    await openPanel(session);
    await session.click(await button(session, 'Save workspace'));
    await waitUntil('the file to be written', () => statSync(target).mtimeMs !== before, 120000);
    // The save ends with the recovery copy that records it.
    await copyWritten(home, saved);
    await panelClosed(session);
    await phase(session, 'after');
    result = await longest(session);
  });
  if (result === null) throw new Error(`${program}: the run did not finish`);
  return result;
}

const checks = new CheckList('workspace long tasks bench');
const bus = startAccessibilityBus();
try {
  const file = await largeWorkspaceFile(path.resolve(wasmDir));
  console.log(`workspace: ${(file.length / 1_048_576).toFixed(2)} MiB, 4 projects, 2,000 rows, 2,000 units`);
  const runs = [];
  if (baseline) {
    if (!existsSync(baseline)) throw new Error(`no baseline program at ${baseline}`);
    runs.push(['before', await measure(baseline, file, checks)]);
  }
  runs.push([baseline ? 'after' : 'this build', await measure(binary, file, checks)]);
  console.log(`longest task (ms, ${runs.at(-1)[1].source}):`);
  console.log(`  ${'phase'.padEnd(8)}${runs.map(([name]) => name.padStart(12)).join('')}  goal`);
  for (const name of ['start', 'open', 'idle', 'save']) {
    const cells = runs.map(([, r]) => String(Math.round(r.longest[name] ?? 0)).padStart(12)).join('');
    console.log(`  ${name.padEnd(8)}${cells}  ${name in GOALS ? `< ${GOALS[name]}` : '(start-up, before the open; no goal)'}`);
  }
  const mine = runs.at(-1)[1].longest;
  const met = Object.entries(GOALS).every(([name, goal]) => (mine[name] ?? 0) < goal);
  console.log(met ? 'goal met' : 'goal not met');
} catch (error) {
  checks.fail('bench', error);
} finally {
  bus.stop();
}
if (checks.results.some(([, ok]) => !ok)) process.exit(1);
