// The interface's start-up in Chromium against a scripted host, the built
// interface served as the host serves it.
// Usage: node startup.e2e.mjs <asset_server binary> <output dir>
import path from 'node:path';
import { startAssetServer } from './harness/asset-server.mjs';
import { BrowserChecks, launchChromium } from './harness/browser.mjs';
import { faceAtScreen, faceLoaded, QUIET_MS, recordChineseFace } from './harness/chinese-face.mjs';
import { defaultAnswers, hostCalls, installFakeHostInto, plainWorkspaceFile } from './harness/fake-host.mjs';

const [serverBinary, outDir] = process.argv.slice(2);
const version = (contract) => ({ bridge_version: { ...defaultAnswers.bridge_version, contract } });
const fatalHeading = (page) =>
  page.waitForSelector('.fatal h1').then((heading) => heading.textContent());
const descriptor = (displayName, ref = '0123456789abcdef0123456789abcdef') => ({
  ref,
  displayName,
  size: 47,
  digest: null,
  modifiedAt: '2026-01-31T08:15:00Z',
  kind: 'quillabrandt',
});

const FIRST_REF = '11111111111111111111111111111111';
const SECOND_REF = '22222222222222222222222222222222';

const server = await startAssetServer(serverBinary);
const browser = await launchChromium();
const checks = new BrowserChecks('startup e2e', browser);
try {
  await checks.check(
    'a host with contract 1.7.0 gets the shell, after the handshake in order',
    (page) => installFakeHostInto(page, { answers: version('1.7.0') }),
    async (page) => {
      await page.goto(`${server.origin}/`);
      await page.waitForSelector('[data-testid="app-shell"]');
      await page.waitForSelector('[data-testid="planner"][data-state="ready"]');
      // The engine answers in the page and in a module worker under the policy.
      await page.waitForSelector('[data-testid="engine-worker"][data-state="ok"]');
      const order = (await hostCalls(page)).map((call) => call.command);
      // The handshake, with the recovery copy asked at its end, then the
      // ports, asked together: the cloud port's code comes with the planner's
      // chunk, so which of the two reaches the host first is not fixed.
      const handshake = ['bridge_version', 'platform_capabilities', 'recovery_read'];
      const ports = ['cloud_session', 'credential_status'];
      if (JSON.stringify(order.slice(0, 3)) !== JSON.stringify(handshake) || JSON.stringify(order.slice(3, 5).sort()) !== JSON.stringify(ports)) {
        throw new Error(order.join(', '));
      }
      if (order.some((command) => command.startsWith('update_'))) throw new Error(`updater called: ${order}`);
      // The page asks for the entry alone, with the bridge's transport; the
      // planner's chunk and the engine's binary are asked for once the entry
      // has arrived and before the start-up begins (the entry's first module),
      // each fetched once: the later import and the start-up's compile take them.
      const loads = await page.evaluate(() => {
        const boot = performance.getEntriesByName('start:boot')[0]?.startTime ?? null;
        const entry = document.querySelector('script[type="module"][src]')?.getAttribute('src')?.split('/').pop();
        return {
          boot,
          preloaded: [...document.querySelectorAll('link[rel="modulepreload"], link[rel="preload"]')].map((link) => link.href.split('/').pop()),
          fetched: performance.getEntriesByType('resource').map((r) => ({ name: r.name.split('/').pop(), start: r.startTime, end: r.responseEnd })),
          entry,
        };
      });
      const fetchesOf = (file) => loads.fetched.filter((r) => file.test(r.name));
      const entry = loads.fetched.find((r) => r.name === loads.entry);
      if (!entry || loads.boot === null) throw new Error(`no entry fetch or start-up: ${JSON.stringify(loads)}`);
      if (loads.preloaded.filter((name) => /^bridge-.*\.js$/.test(name)).length !== 1 || fetchesOf(/^bridge-.*\.js$/).length !== 1) {
        throw new Error(`bridge: ${JSON.stringify(loads)}`);
      }
      for (const file of [/^desktop-root-.*\.js$/, /^engine-.*\.wasm$/]) {
        const fetches = fetchesOf(file);
        if (fetches.length !== 1 || fetches[0].start < entry.end || fetches[0].start > loads.boot) {
          throw new Error(`${file}: ${JSON.stringify({ entry, boot: loads.boot, fetches })}`);
        }
      }
      // The interface's face is asked for with the page, once: the face the
      // style sheets declare takes that fetch.
      if (!loads.preloaded.includes('Manrope.ttf') || fetchesOf(/^Manrope\.ttf$/).length !== 1) {
        throw new Error(`face: ${JSON.stringify(loads)}`);
      }
      const [compiling, boot] = await page.evaluate(() =>
        ['start:compiling', 'start:boot'].map((name) => performance.getEntriesByName(name)[0]?.startTime ?? null),
      );
      if (compiling === null || boot === null || compiling > boot) throw new Error(`compile asked at ${compiling}, start-up at ${boot}`);
      if ((await page.$('.fatal')) !== null) throw new Error('fatal screen shown');
      const scheme = await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme);
      if (scheme !== 'light') throw new Error(`color-scheme ${scheme}`);
      await page.screenshot({ path: path.join(outDir, 'startup-shell.png') });
    },
  );

  for (const contract of ['1.5.9', '2.0.0']) {
    await checks.check(
      `a host with contract ${contract} ends on the fatal screen in English although German is stored`,
      (page) =>
        installFakeHostInto(page, { answers: version(contract), storage: { 'tessmorvelle.language.v1': 'de' } }),
      async (page) => {
        await page.goto(`${server.origin}/`);
        const heading = await fatalHeading(page);
        if (heading !== 'Failed to open workspace') throw new Error(`heading ${heading}`);
        if ((await page.$$('.fatal button')).length !== 0) throw new Error('the start-up failure offers a button');
        const commands = (await hostCalls(page)).map((call) => call.command);
        if (commands.includes('platform_capabilities')) throw new Error('capabilities asked of an incompatible host');
      },
    );
  }

  await checks.check(
    'a host that is not a desktop runtime ends on the fatal screen',
    (page) =>
      installFakeHostInto(page, {
        answers: { platform_capabilities: { ...defaultAnswers.platform_capabilities, kind: 'browser' } },
      }),
    async (page) => {
      await page.goto(`${server.origin}/`);
      if ((await fatalHeading(page)) !== 'Failed to open workspace') throw new Error('no fatal screen');
    },
  );

  await checks.check(
    'a rejected cloud session question ends on the fatal screen, in English',
    (page) => installFakeHostInto(page, { answers: { cloud_session: { reject: 'broker down' } } }),
    async (page) => {
      await page.goto(`${server.origin}/`);
      if ((await fatalHeading(page)) !== 'Failed to open workspace') throw new Error('no fatal screen');
    },
  );

  await checks.check(
    'an answer with an undeclared member is refused',
    (page) =>
      installFakeHostInto(page, { answers: { bridge_version: { ...defaultAnswers.bridge_version, extra: true } } }),
    async (page) => {
      await page.goto(`${server.origin}/`);
      if ((await fatalHeading(page)) !== 'Failed to open workspace') throw new Error('no fatal screen');
    },
  );

  await checks.check(
    'the page outside the host ends on the fatal screen',
    async () => {},
    async (page) => {
      await page.goto(`${server.origin}/`);
      if ((await fatalHeading(page)) !== 'Failed to open workspace') throw new Error('no fatal screen');
    },
  );

  await checks.check(
    'documents announced inside the capability answer still reach the first listener, in order: the first opens',
    (page) =>
      installFakeHostInto(page, {
        during: {
          platform_capabilities: [
            ['desktop:file-opened', { descriptor: descriptor('First.quillabrandt', FIRST_REF), source: 'association' }],
            ['desktop:file-opened', { descriptor: descriptor('Second.quillabrandt', SECOND_REF), source: 'association' }],
          ],
        },
        files: {
          [FIRST_REF]: { name: 'First.quillabrandt', text: plainWorkspaceFile('From the first file') },
          [SECOND_REF]: { name: 'Second.quillabrandt', text: plainWorkspaceFile('From the second file') },
        },
      }),
    async (page) => {
      await page.goto(`${server.origin}/`);
      await page.waitForFunction(() => document.querySelector('[data-testid="project-name"]')?.textContent === 'From the first file');
      // The second arrived while the first was being opened: refused as busy, never read.
      const reads = (await hostCalls(page)).filter((call) => call.command === 'file_read').map((call) => call.args.input.ref);
      if (JSON.stringify(reads) !== JSON.stringify([FIRST_REF])) throw new Error(`reads ${JSON.stringify(reads)}`);
      // The opened file went into the recovery copy first.
      // The opened file's recovery commit need not come before its name shows.
      await page.waitForFunction(() => window.__fakeHost.calls.some((call) => call.command === 'recovery_commit'));
    },
  );

  await checks.check(
    'a stored language is chosen once the host is accepted',
    (page) => installFakeHostInto(page, { storage: { 'tessmorvelle.language.v1': 'de' } }),
    async (page) => {
      await page.goto(`${server.origin}/`);
      await page.waitForSelector('[data-testid="app-shell"]');
      const lang = await page.evaluate(() => document.documentElement.lang);
      if (lang !== 'de') throw new Error(`document language ${lang}`);
    },
  );

  // The language switcher shows a Chinese word in every language; outside
  // Chinese it leaves the interface's Chinese face out of the start.
  const START_NEW = '[data-testid="start-new"]:not([disabled])';
  const withFaceRecorded = (storage) => async (page) => {
    await installFakeHostInto(page, storage ? { storage } : {});
    await recordChineseFace(page);
  };
  const assertWaitingAtScreen = (atScreen) => {
    if (atScreen.face !== 'unloaded' || atScreen.askedAt !== null || atScreen.wordShown !== false || atScreen.wordFont.includes('Noto Sans SC')) {
      throw new Error(`at the start screen: ${JSON.stringify(atScreen)}`);
    }
  };
  const assertShownInFace = (loaded, atScreen) => {
    if (!loaded.wordFont.includes('Noto Sans SC')) throw new Error(`the word's font ${loaded.wordFont}`);
    // Hidden, the word kept the room it takes when shown.
    if (Math.abs(loaded.captionWidth - atScreen.captionWidth) > 0.5) throw new Error(`caption ${atScreen.captionWidth} px wide, then ${loaded.captionWidth} px`);
  };

  await checks.check(
    'in English the Chinese face is not loaded while the start screen shows; after the first click and a quiet time it is, and the word shows in it',
    withFaceRecorded(),
    async (page) => {
      await page.goto(`${server.origin}/`);
      const atScreen = await faceAtScreen(page);
      assertWaitingAtScreen(atScreen);
      await page.click(START_NEW);
      await page.waitForSelector('[data-testid="cargo-form"]');
      const loaded = await faceLoaded(page);
      const pressedAt = await page.evaluate(() => window.__firstPressAt);
      if (!(loaded.askedAt >= pressedAt + QUIET_MS)) throw new Error(`face asked at ${loaded.askedAt} ms, the click at ${pressedAt} ms`);
      assertShownInFace(loaded, atScreen);
    },
  );

  await checks.check(
    'in English, opening the language select loads the Chinese face at once',
    withFaceRecorded(),
    async (page) => {
      await page.goto(`${server.origin}/`);
      const atScreen = await faceAtScreen(page);
      assertWaitingAtScreen(atScreen);
      await page.click('.language-switcher__select');
      const loaded = await faceLoaded(page);
      const pressedAt = await page.evaluate(() => window.__firstPressAt);
      if (!(loaded.askedAt >= pressedAt && loaded.askedAt < pressedAt + QUIET_MS)) throw new Error(`face asked at ${loaded.askedAt} ms, the select opened at ${pressedAt} ms`);
      assertShownInFace(loaded, atScreen);
      await page.keyboard.press('Escape');
    },
  );

  await checks.check(
    'in Chinese the face is asked for at once and the word is shown in it from the start',
    withFaceRecorded({ 'tessmorvelle.language.v1': 'zh-CN' }),
    async (page) => {
      await page.goto(`${server.origin}/`);
      const atScreen = await faceAtScreen(page);
      if (atScreen.face === 'unloaded' || !atScreen.wordShown || !atScreen.wordFont.includes('Noto Sans SC')) {
        throw new Error(`at the start screen: ${JSON.stringify(atScreen)}`);
      }
      const loaded = await faceLoaded(page);
      if ((await page.evaluate(() => window.__firstPressAt)) !== undefined) throw new Error('the page was pressed');
      assertShownInFace(loaded, atScreen);
    },
  );

  await checks.check(
    'an unknown path is answered with the page, under the policy',
    (page) => installFakeHostInto(page),
    async (page) => {
      const response = await page.goto(`${server.origin}/some/where`);
      const policy = response.headers()['content-security-policy'] ?? '';
      if (!policy.includes("script-src 'self'")) throw new Error(`policy ${policy}`);
      await page.waitForSelector('[data-testid="app-shell"]');
    },
  );
  // The harness itself: a violation must fail the check that caused it.
  const selfTest = new BrowserChecks('policy listener self-test', browser);
  selfTest.results = [];
  const log = console.log;
  console.log = () => {};
  await selfTest.check(
    'provokes a violation',
    (page) => installFakeHostInto(page),
    async (page) => {
      await page.goto(`${server.origin}/`);
      await page.evaluate(() => {
        const script = document.createElement('script');
        script.textContent = 'window.__qbRan = true';
        document.head.appendChild(script);
      });
      await page.waitForFunction(() => window.__qbRan || window.__qbPolicyViolations.length > 0);
    },
  );
  console.log = log;
  await checks.check(
    'the policy listener fails a check that breaks the policy',
    async () => {},
    async () => {
      if (selfTest.results[0] !== false) throw new Error('an inline script went unnoticed');
    },
  );
} catch (error) {
  checks.fail('browser session', error);
} finally {
  await browser.close();
  server.stop();
}
process.exit(checks.finish() ? 0 : 1);
