// A language switch in Debian's Chromium on the planner's test page
// (planner-harness/): after the switch every visible text of the planner
// page, of each of its tabs and of its simple presentation reads as on a
// fresh start in that language. The switch is a real choice in the top
// bar's language select.
// Usage: node languages.e2e.mjs <wasm dir> <output dir>
import path from 'node:path';
import { DEADLINE_MS } from './harness/wait.mjs';
import { installFakeHostInto } from './harness/fake-host.mjs';
import { runPlannerSuite } from './harness/planner-page.mjs';
import { planShownTexts } from './harness/shown-texts.mjs';

const [wasmDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const DEADLINE = { timeout: DEADLINE_MS };
const TABS = ['cargo', 'equipment', 'checks'];

// From English to each other language, and back to English from German.
const CASES = [
  ['en', 'ru'],
  ['en', 'zh-CN'],
  ['en', 'es'],
  ['en', 'de'],
  ['en', 'pl'],
  ['en', 'uk'],
  ['en', 'ro'],
  ['en', 'lt'],
  ['en', 'nb'],
  ['en', 'nl'],
  ['en', 'fr'],
  ['de', 'en'],
];

/** Waits until the automatic copy holds the latest state (the tab and the presentation are preferences). */
const written = (page) => page.waitForSelector('[data-testid="save-state"][data-state="device"]', DEADLINE);

/** The planner after its automatic first calculation, with no toast. */
async function settle(page) {
  await page.waitForFunction(() => window.__planner.getState().workspace.plans.harness !== undefined, undefined, DEADLINE);
  await page.waitForSelector('[data-testid="calculate"][data-state="idle"]:not([disabled])', DEADLINE);
  await written(page);
  await page.evaluate(() => window.__planner.getState().dismissToast());
  // The switcher's Chinese word, hidden until the Chinese face is loaded, reads in both pages alike.
  await page.waitForFunction(() => document.querySelector('.language-switcher__caption [lang="zh-CN"]')?.checkVisibility({ checkVisibilityCSS: true }), undefined, DEADLINE);
}

/** Shows the full or the simple presentation. */
async function present(page, experience) {
  await page.click(`[data-testid="experience-switch"] button:nth-child(${experience === 'simple' ? 1 : 2})`);
  await page.waitForSelector(`[data-testid="planner"][data-experience="${experience}"]`, DEADLINE);
  await written(page);
}

/** The texts of the full page with each tab shown in turn, then of the simple page, by view. */
async function textsByView(page) {
  const texts = {};
  for (const tab of TABS) {
    await page.click(`#planner-tab-${tab}`);
    await page.waitForSelector(`#planner-tab-${tab}[aria-selected="true"]`, DEADLINE);
    await written(page);
    texts[tab] = await planShownTexts(page);
  }
  await present(page, 'simple');
  texts.simple = await planShownTexts(page);
  await present(page, 'full');
  return texts;
}

/** The texts that differ between two lists (a longest common run kept), at most a few. */
function differences(switched, fresh) {
  const rows = switched.length + 1;
  const cols = fresh.length + 1;
  const common = Array.from({ length: rows }, () => new Uint16Array(cols));
  for (let i = switched.length - 1; i >= 0; i -= 1)
    for (let j = fresh.length - 1; j >= 0; j -= 1)
      common[i][j] = switched[i] === fresh[j] ? common[i + 1][j + 1] + 1 : Math.max(common[i + 1][j], common[i][j + 1]);
  const out = [];
  let i = 0;
  let j = 0;
  while ((i < switched.length || j < fresh.length) && out.length < 8) {
    if (i < switched.length && j < fresh.length && switched[i] === fresh[j]) {
      i += 1;
      j += 1;
    } else if (j >= fresh.length || (i < switched.length && common[i + 1][j] >= common[i][j + 1])) {
      out.push(`shows ${JSON.stringify(switched[i])}`);
      i += 1;
    } else {
      out.push(`lacks ${JSON.stringify(fresh[j])}`);
      j += 1;
    }
  }
  return out;
}

await runPlannerSuite('language switch', wasmDir, async ({ checks, open }) => {
  const withHost = (page) => installFakeHostInto(page);
  for (const [from, to] of CASES) {
    await checks.check(`switched from ${from} to ${to}, the page reads as a fresh start in ${to}`, withHost, async (page) => {
      await open(page, `?lang=${to}`);
      await settle(page);
      const fresh = await textsByView(page);

      await open(page, `?lang=${from}`);
      await settle(page);
      // Every view shown once in the first language, so whatever it keeps was made in it.
      await textsByView(page);
      await page.click('#planner-tab-cargo');
      await page.selectOption('.language-switcher__select', to);
      await page.waitForFunction((code) => document.documentElement.lang === code && !document.querySelector('.language-switcher__select').disabled, to, DEADLINE);
      // The language is a preference of the workspace too.
      await written(page);
      const switched = await textsByView(page);

      const wrong = Object.keys(fresh).flatMap((tab) => differences(switched[tab], fresh[tab]).map((line) => `${tab}: ${line}`));
      if (wrong.length > 0) throw new Error(wrong.join('; '));
    });
  }
});
