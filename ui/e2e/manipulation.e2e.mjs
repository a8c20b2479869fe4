// Direct manipulation and the walk-through in Debian's Chromium: a test page
// (manipulation-harness/) mounts the scene with the manipulation layer, the
// walk-through camera and its controls, built with Vite and served locally.
// Usage: node manipulation.e2e.mjs <output dir>
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage, IMAGE_PAGE_POLICY, serveStatic } from './harness/test-page.mjs';
import { BrowserChecks, launchChromium } from './harness/browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// The scene's records come through the engine's door, which names its WebAssembly build.
const engineAlias = { '@engine-wasm': process.env.QB_WASM_DIR ?? path.resolve(here, '../../build/wasm') };


const expectEqual = (actual, expected, what) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};
const expectThat = (ok, what) => {
  if (!ok) throw new Error(what);
};

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-manipulation-harness-'));
let server;
let browser;
let checks;
try {
  await buildTestPage(path.join(here, 'manipulation-harness'), dist, { alias: engineAlias, build: { assetsInlineLimit: 0 } });
  server = await serveStatic(dist, IMAGE_PAGE_POLICY);
  const address = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchChromium();
  checks = new BrowserChecks('manipulation', browser);
  const none = async () => {};

  const log = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.__log)));
  const frames = (page, n = 2) =>
    page.evaluate(
      (count) =>
        new Promise((resolve) => {
          let left = count;
          const next = () => (--left <= 0 ? resolve() : requestAnimationFrame(next));
          requestAnimationFrame(next);
        }),
      n,
    );
  const canvas = (page) => page.locator('.scene-stage canvas');
  const open = async (page, query) => {
    await page.goto(`${address}?${query}`);
    await canvas(page).waitFor();
    await page.waitForFunction(() => window.__harness?.project(0, 0, 0) !== null);
    await frames(page, 3);
  };
  // Client pixels of a body point (cm).
  const at = (page, x, y, z) => page.evaluate(([a, b, c]) => window.__harness.project(a, b, c), [x, y, z]);
  const attr = (page, name) => canvas(page).getAttribute(name);

  // u1 stands at (100, 40, 0), 100 × 80 × 100 cm; its top centre is (150, 80, 100).
  const pressOnU1 = async (page) => {
    const p = await at(page, 150, 80, 100);
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    return p;
  };
  const dragBy = async (page, from, dx, dy, steps = 4) => {
    for (let i = 1; i <= steps; i += 1) await page.mouse.move(from.x + (dx * i) / steps, from.y + (dy * i) / steps);
    await frames(page);
  };

  await checks.check('Escape halfway through a drag puts the ghost back where it began', none, async (page) => {
    await open(page, 'view=top&mode=move');
    const from = await pressOnU1(page);
    await dragBy(page, from, 80, 0);
    const moved = await log(page);
    expectEqual(moved.drags, [true], 'drag reported');
    expectThat(moved.drafts.length > 0 && moved.drafts.at(-1).x > 100, `dragged along the length: ${JSON.stringify(moved.drafts)}`);
    expectEqual(moved.drafts.at(-1).y, 40, 'top view keeps y while moving along x');
    await page.keyboard.press('Escape');
    await frames(page);
    const after = await log(page);
    expectEqual(after.drafts.at(-1), { x: 100, y: 40, z: 0 }, 'position after Escape');
    expectEqual(after.drags, [true, false], 'drag ended');
    await page.mouse.up();
  });

  await checks.check('a change of view ends a drag without moving the ghost back', none, async (page) => {
    await open(page, 'view=top&mode=move');
    const from = await pressOnU1(page);
    await dragBy(page, from, 80, 0);
    const moved = (await log(page)).drafts.at(-1);
    expectThat(moved && moved.x > 100, 'dragged first');
    await page.evaluate(() => window.__harness.setView('side'));
    await frames(page);
    await page.mouse.move(from.x + 120, from.y);
    await page.mouse.up();
    await frames(page);
    const after = await log(page);
    expectEqual(after.drags, [true, false], 'drag ended');
    expectEqual(after.drafts.at(-1), moved, 'no restoring draft');
  });

  await checks.check('twenty pointer moves within one frame send one position', none, async (page) => {
    await open(page, 'view=top&mode=move');
    const from = await pressOnU1(page);
    await dragBy(page, from, 30, 0);
    const before = (await log(page)).drafts.length;
    await page.evaluate(([x0, y0]) => {
      const target = document.querySelector('.scene-stage canvas');
      for (let i = 1; i <= 20; i += 1) {
        target.dispatchEvent(
          new PointerEvent('pointermove', { pointerId: 1, pointerType: 'mouse', isPrimary: true, clientX: x0 + 30 + 8 * i, clientY: y0, buttons: 1, bubbles: true }),
        );
      }
    }, [from.x, from.y]);
    await frames(page, 3);
    const drafts = (await log(page)).drafts;
    expectEqual(drafts.length - before, 1, 'positions sent for twenty moves');
    await page.mouse.up();
  });

  await checks.check('a click in add mode places, a 5-pixel camera drag places nothing', none, async (page) => {
    await open(page, 'view=top&mode=add');
    const p = await at(page, 500, 120, 0);
    await page.mouse.move(p.x, p.y);
    await frames(page);
    // Hovering moves the ghost: its footprint (100 × 80) centred on the pointer, snapped to 10 cm.
    const hover = (await log(page)).drafts.at(-1);
    expectThat(hover && Math.abs(hover.x - 450) <= 10 && Math.abs(hover.y - 80) <= 10 && hover.z === 0, `ghost under the pointer: ${JSON.stringify(hover)}`);
    await page.mouse.down();
    await page.mouse.move(p.x + 5, p.y, { steps: 2 });
    await page.mouse.up();
    await frames(page);
    expectEqual((await log(page)).places, [], 'placed after a 5-pixel drag');
    await page.mouse.click(p.x, p.y);
    await frames(page);
    const places = (await log(page)).places;
    expectEqual(places, [hover], 'placed after a click, where the ghost was');
  });

  await checks.check('a forward key moves the walk-through camera; typing into a field does not', none, async (page) => {
    await open(page, 'view=firstPerson&mode=move');
    expectEqual(await attr(page, 'data-camera-x'), '6.7500', 'start x (0.75 m outside the door)');
    expectEqual(await attr(page, 'data-camera-y'), '1.6000', 'eye height');
    await canvas(page).focus();
    await page.keyboard.down('KeyW');
    await page.waitForFunction(() => Number(document.querySelector('.scene-stage canvas').getAttribute('data-camera-x')) < 6.6);
    await page.keyboard.up('KeyW');
    await frames(page);
    expectEqual(await attr(page, 'data-camera-z'), '0.0000', 'walked straight in');
    expectEqual(await canvas(page).getAttribute('data-first-person-moving'), 'false', 'stopped after release');
    const x = await attr(page, 'data-camera-x');
    await page.getByTestId('field').click();
    await page.keyboard.down('KeyW');
    await frames(page, 10);
    await page.keyboard.up('KeyW');
    expectEqual(await page.getByTestId('field').inputValue(), 'w', 'typed into the field');
    expectEqual(await attr(page, 'data-camera-x'), x, 'camera after typing W into a field');
  });

  await checks.check('a refused mouse lock is reported and right-drag still looks', async (page) => {
    await page.addInitScript(() => {
      Element.prototype.requestPointerLock = function refuse() {
        queueMicrotask(() => document.dispatchEvent(new Event('pointerlockerror')));
        return Promise.reject(new DOMException('refused', 'NotAllowedError'));
      };
    });
  }, async (page) => {
    await open(page, 'view=firstPerson&mode=move');
    await page.getByRole('button', { name: 'Look around' }).click();
    await page.waitForFunction(() => document.querySelector('.scene-stage canvas').dataset.cameraLockError === 'true');
    const yaw = await attr(page, 'data-camera-yaw');
    const box = await canvas(page).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down({ button: 'right' });
    await page.mouse.move(box.x + box.width / 2 + 100, box.y + box.height / 2, { steps: 4 });
    await page.mouse.up({ button: 'right' });
    await frames(page);
    expectEqual(await attr(page, 'data-camera-yaw'), (Math.PI / 2 - 0.25).toFixed(4), `yaw after a 100-pixel drag (was ${yaw})`);
  });

  await checks.check('the crosshair on a unit top aims "cargo" and puts the ghost on it; the sky aims "none"', none, async (page) => {
    await open(page, 'view=firstPerson&mode=add');
    await page.waitForFunction(() => document.querySelector('.scene-stage canvas').dataset.firstPersonAim === 'cargo');
    expectEqual(await canvas(page).getAttribute('data-first-person-target'), 'u2', 'aimed unit');
    await frames(page);
    const ghost = (await log(page)).drafts.at(-1);
    expectEqual(ghost?.z, 100, 'ghost stands on the unit top');
    expectEqual(await page.getByRole('button', { name: 'Place at crosshair' }).isEnabled(), true, 'place enabled');
    const box = await canvas(page).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down({ button: 'right' });
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 500, { steps: 5 });
    await page.mouse.up({ button: 'right' });
    await page.waitForFunction(() => document.querySelector('.scene-stage canvas').dataset.firstPersonAim === 'none');
    expectEqual(await canvas(page).getAttribute('data-first-person-target'), '', 'no target');
    expectEqual(await page.getByRole('button', { name: 'Place at crosshair' }).isEnabled(), false, 'place disabled');
    expectEqual((await log(page)).aims, [true, false], 'aim reports');
  });

  await checks.check('a touch that moves 2 pixels places at the crosshair, a 10-pixel swipe only looks', none, async (page) => {
    await open(page, 'view=firstPerson&mode=add');
    await page.waitForFunction(() => document.querySelector('.scene-stage canvas').dataset.firstPersonAim === 'cargo');
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 2 });
    const box = await canvas(page).boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    const touch = async (dx) => {
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y, id: 1 }] });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x: x + dx / 2, y, id: 1 }] });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x: x + dx, y, id: 1 }] });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      await frames(page, 3);
    };
    const yaw = await attr(page, 'data-camera-yaw');
    await touch(10);
    expectEqual((await log(page)).places, [], 'placed after a swipe');
    expectThat((await attr(page, 'data-camera-yaw')) !== yaw, 'the swipe looked');
    await page.waitForFunction(() => document.querySelector('.scene-stage canvas').dataset.firstPersonAim === 'cargo');
    await touch(2);
    const places = (await log(page)).places;
    expectEqual(places.length, 1, 'placed after a tap (the click made up after it swallowed)');
    expectEqual(places[0].z, 100, 'on the unit top');
  });
} catch (error) {
  if (checks) checks.fail('manipulation suite', error);
  else console.log(`not ok - manipulation suite: ${error.stack ?? error.message}`);
} finally {
  await browser?.close();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
process.exit(checks?.finish() ? 0 : 1);
