// The program's pages at the window sizes people use, in Debian's Chromium
// on the planner's test page (planner-harness/) with WebGL through
// SwiftShader: in English and in the language with the longest texts, no
// page scrolls sideways, the top bar's title is not covered, and the 3D
// card stays inside its column, before and after orbiting the camera and
// after resizing the window; every dialog fits its content and shows all
// its buttons at the smallest size. Dragging is real pointer input.
// Usage: node layout.e2e.mjs <wasm dir> <output dir>
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { DEADLINE_MS } from './harness/wait.mjs';
import { BrowserChecks } from './harness/browser.mjs';
import { installFakeHostInto } from './harness/fake-host.mjs';
import { openPlanner, servePlannerPage } from './harness/planner-page.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
mkdirSync(outDir, { recursive: true });
const DEADLINE = { timeout: DEADLINE_MS };
const SIZES = [
  [1024, 700],
  [1280, 820],
  [1600, 900],
  [1920, 1080],
];

/** The language whose catalogue texts are longest in all, counted in characters. */
function longestLanguage() {
  const tables = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'src', 'i18n', 'tables');
  const total = new Map();
  for (const name of readdirSync(tables)) {
    for (const row of JSON.parse(readFileSync(path.join(tables, name), 'utf8'))) {
      for (const [code, text] of Object.entries(row)) if (code !== 'ru') total.set(code, (total.get(code) ?? 0) + [...text].length);
    }
  }
  return [...total].sort((a, b) => b[1] - a[1])[0][0];
}
const LANGUAGES = ['en', longestLanguage()];

/** What is out of place on the page shown: sideways scrolling, a covered title, a 3D card wider than its column. */
function faults(page) {
  return page.evaluate(() => {
    const found = [];
    const width = document.documentElement.clientWidth;
    const scrolling = document.scrollingElement;
    if (scrolling.scrollWidth > width) found.push(`the page is ${scrolling.scrollWidth} px wide in a ${width} px window`);
    // Any element wider than the window, or whose own box scrolls sideways, reports itself by its class.
    for (const element of document.querySelectorAll('.app-shell *')) {
      if (!element.checkVisibility()) continue;
      const box = element.getBoundingClientRect();
      const style = getComputedStyle(element);
      if (box.right > width + 0.5 && style.position !== 'fixed') found.push(`${element.className || element.tagName} ends at ${Math.round(box.right)} px`);
      if (['auto', 'scroll'].includes(style.overflowX) && element.scrollWidth > element.clientWidth + 1) found.push(`${element.className || element.tagName} scrolls sideways`);
      if (found.length > 6) break;
    }
    const title = document.querySelector('[data-testid="page-title"]');
    const range = document.createRange();
    range.selectNodeContents(title);
    const text = range.getBoundingClientRect();
    for (const x of [text.left + 1, (text.left + text.right) / 2, text.right - 1]) {
      const hit = document.elementFromPoint(x, (text.top + text.bottom) / 2);
      if (hit !== null && !title.contains(hit)) found.push(`the title is covered at ${Math.round(x)} px by ${hit.className || hit.tagName}`);
    }
    const card = document.querySelector('[data-testid="visualization-card"]');
    if (card && card.checkVisibility()) {
      const column = card.getBoundingClientRect();
      const row = card.parentElement.getBoundingClientRect();
      if (column.right > row.right + 0.5) found.push(`the 3D card ends at ${Math.round(column.right)} px, its row at ${Math.round(row.right)} px`);
      const canvas = card.querySelector('canvas');
      if (canvas) {
        const drawn = canvas.getBoundingClientRect();
        if (drawn.width > column.width) found.push(`the canvas is ${Math.round(drawn.width)} px wide in a ${Math.round(column.width)} px card`);
        // A drawing buffer smaller than the box leaves a band that is never drawn.
        const ratio = window.devicePixelRatio;
        if (Math.abs(canvas.width - drawn.width * ratio) > 2 || Math.abs(canvas.height - drawn.height * ratio) > 2) {
          found.push(`the canvas draws ${canvas.width}×${canvas.height} into a ${Math.round(drawn.width)}×${Math.round(drawn.height)} box`);
        }
      }
    }
    return found;
  });
}

async function expectFits(page, when) {
  const found = await faults(page);
  if (found.length > 0) throw new Error(`${when}: ${found.join('; ')}`);
}

/** Drags across the canvas with the primary button, as a user orbiting the camera. */
async function orbit(page) {
  const box = await page.locator('.plan-stage canvas').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.8, box.y + box.height * 0.4, { steps: 12 });
  await page.mouse.up();
}

const common = ['--headless', '--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'];
const withWebgl = ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist'];

let served;
let browser;
let checks;
try {
  served = await servePlannerPage(wasmDir);
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', timeout: DEADLINE_MS, args: [...common, ...withWebgl] });
  checks = new BrowserChecks('layout at window sizes', browser);
  const withHost = (page) => installFakeHostInto(page);
  for (const language of LANGUAGES) {
    for (const [index, [width, height]] of SIZES.entries()) {
      const [nextWidth, nextHeight] = SIZES[(index + 1) % SIZES.length];
      await checks.check(`${language} at ${width}×${height}: every page fits, before and after orbiting and resizing to ${nextWidth}×${nextHeight}`, withHost, async (page) => {
        await openPlanner(page, `${served.address}?lang=${language}`, { width, height });
        await page.waitForFunction(() => window.__planner.getState().workspace.plans.harness !== undefined, undefined, DEADLINE);
        await page.waitForSelector('.plan-stage .scene-stage canvas', DEADLINE);
        await expectFits(page, 'on first show');
        await orbit(page);
        await expectFits(page, 'after orbiting');
        await page.setViewportSize({ width: nextWidth, height: nextHeight });
        await page.waitForFunction((w) => document.documentElement.clientWidth === w, nextWidth, DEADLINE);
        // The scene measures its box after a resize: give it until the deadline to follow.
        await page
          .waitForFunction(() => {
            const card = document.querySelector('[data-testid="visualization-card"]');
            const canvas = card.querySelector('canvas');
            return canvas.getBoundingClientRect().width <= card.getBoundingClientRect().width && Math.abs(canvas.width - canvas.getBoundingClientRect().width * devicePixelRatio) <= 2;
          }, undefined, DEADLINE)
          .catch(() => {});
        await expectFits(page, `resized to ${nextWidth}×${nextHeight}`);
        await page.setViewportSize({ width, height });
        await page.evaluate(() => window.scrollTo(0, 0));
        await page.screenshot({ path: path.join(outDir, `layout-${language}-${width}.png`) });
        // The other pages, through the sidebar's navigation and its help entry.
        for (const shown of ['projects', 'catalog', 'help']) {
          await page.click(shown === 'help' ? '.planner-sidebar__bottom > .planner-nav__item' : `.planner-nav__item[data-page="${shown}"]`);
          await page.waitForSelector(`.pages-page[data-page="${shown}"]`, DEADLINE);
          await expectFits(page, `the ${shown} page`);
        }
      });
    }
  }

  // Every dialog of the planner at the smallest size, in the language with the longest texts,
  // by its type; a dialog about a row or a unit gets the harness's first.
  // The fleet selection opens with the result of its search, through its button.
  const DIALOGS = ['cargo', 'cargoOrder', 'cargoActions', 'delete', 'move', 'import', 'aiImport', 'settings', 'documentSettings', 'branding', 'fleet', 'pallets', 'layoutHistory'];
  const [width, height] = SIZES[0];
  await checks.check(`${LANGUAGES[1]} at ${width}×${height}: every dialog fits its content and shows all its buttons without scrolling sideways`, withHost, async (page) => {
    await openPlanner(page, `${served.address}?lang=${LANGUAGES[1]}`, { width, height });
    await page.waitForFunction(() => window.__planner.getState().workspace.plans.harness !== undefined, undefined, DEADLINE);
    const wrong = [];
    for (const name of DIALOGS) {
      if (name === 'fleet') await page.click('[data-slot="findTransport"] button');
      else await page.evaluate((type) => {
        const state = window.__planner.getState();
        const cargo = state.workspace.projects[0].cargo[0];
        const about = { cargo: { cargo }, cargoActions: { cargo }, delete: { cargo }, cargoOrder: { cargoId: cargo.id }, move: { placement: state.workspace.plans.harness.placements[0] } };
        state.openModal({ type, ...about[type] });
      }, name);
      await page.waitForSelector('dialog[open] .modal__content > *', DEADLINE);
      const found = await page.evaluate(() => {
        const dialog = document.querySelector('dialog[open]');
        const box = dialog.getBoundingClientRect();
        const out = [];
        if (box.left < 0 || box.right > document.documentElement.clientWidth) out.push(`the dialog spans ${Math.round(box.left)}..${Math.round(box.right)} px`);
        for (const element of [dialog, ...dialog.querySelectorAll('*')]) {
          if (element.checkVisibility() && element.scrollWidth > element.clientWidth + 1 && ['auto', 'scroll'].includes(getComputedStyle(element).overflowX)) {
            out.push(`${element.className || element.tagName} scrolls sideways (${element.scrollWidth} in ${element.clientWidth} px)`);
          }
        }
        // A notice shown in the dialog keeps its own place at the window's corner.
        for (const button of dialog.querySelectorAll('button')) {
          if (!button.checkVisibility() || button.closest('[data-testid="toast"]')) continue;
          const own = button.getBoundingClientRect();
          if (own.left < box.left || own.right > box.right) out.push(`"${button.textContent.trim() || button.getAttribute('aria-label')}" lies at ${Math.round(own.left)}..${Math.round(own.right)} px`);
        }
        return out;
      });
      if (found.length > 0) wrong.push(`${name}: ${found.slice(0, 4).join('; ')}`);
      await page.evaluate(() => window.__planner.getState().closeModal());
      await page.waitForSelector('dialog[open]', { state: 'detached', ...DEADLINE });
    }
    if (wrong.length > 0) throw new Error(wrong.join(' | '));
  });
} catch (error) {
  if (checks) checks.fail('layout: harness', error);
  else console.log(`not ok - layout: ${error.message}`);
} finally {
  await browser?.close();
  served?.close();
}
process.exit(checks?.finish() ? 0 : 1);
