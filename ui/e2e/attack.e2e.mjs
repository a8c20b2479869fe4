// The attack and leak suite against the real end-to-end program under Xvfb,
// with the fake services and a private bus holding an unlocked keyring
// (tools/test.sh brings the bus and hands its address in
// QB_TEST_SESSION_BUS). The case modules run in order; the leak search runs
// last, over everything the others left behind. A missing display, keyring
// or fake fails the suite; nothing is skipped. The report of every case
// goes to <output dir>/attack-report.md.
// Usage: node attack.e2e.mjs <quillabrandt-e2e> <fake_services> <output dir>
import { openRun, writeReport } from './attack/harness.mjs';

// In order; each exports `async function run(ctx)` (see harness.mjs).
// A module of this suite adds its line here.
const MODULES = [
  './attack/page.mjs',
  './attack/launch.mjs',
  './attack/peers.mjs',
  './attack/hardening.mjs',
  './attack/leak.mjs',
];

const [binary, fakeServices, outDir] = process.argv.slice(2);
let ctx;
try {
  ctx = await openRun({ binary, fakeServices, outDir });
} catch (error) {
  console.log(`not ok - the suite's preconditions: ${error.message}`);
  process.exit(1);
}

// A call a failed case left running may fail later: it counts against the
// run, and the report is still written.
process.on('unhandledRejection', (error) => ctx.cases.fail('a call a case left running', error));

try {
  // QB_ATTACK_ONLY=page,launch runs only those modules, while one is worked on.
  const only = process.env.QB_ATTACK_ONLY?.split(',');
  for (const module of MODULES.filter((m) => !only || only.some((name) => m.endsWith(`/${name}.mjs`)))) {
    try {
      const { run } = await import(module);
      await run(ctx);
    } catch (error) {
      ctx.cases.fail(`${module} ran to its end`, error);
    }
  }
} finally {
  await ctx.close();
}
const { file, failed } = writeReport(ctx);
console.log(`attack and leak suite: ${ctx.cases.results.length - failed} passed, ${failed} failed (report: ${file})`);
process.exit(failed || ctx.cases.results.length === 0 ? 1 : 0);
