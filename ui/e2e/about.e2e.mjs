// The About panel and the bundled manuals in Chromium against a scripted
// host, the built interface served from the host's own asset table.
// Usage: node about.e2e.mjs <asset_server binary> <output dir>
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { projectVersion } from '../tools/versions.mjs';
import { startAssetServer } from './harness/asset-server.mjs';
import { BrowserChecks, launchChromium } from './harness/browser.mjs';
import { hostCalls, installFakeHostInto } from './harness/fake-host.mjs';

const [serverBinary, outDir] = process.argv.slice(2);
const manualText = JSON.parse(readFileSync(new URL('../tools/assets/manual.json', import.meta.url), 'utf8'));
const locales = ['de', 'en', 'es', 'fr', 'lt', 'nb', 'nl', 'pl', 'ro', 'ru', 'uk', 'zh-CN'];
const TURNED_OFF = 'Updates are turned off in this preview version.';

const saved = (displayName) => ({
  ok: true,
  value: {
    descriptor: { ref: '0123456789abcdef0123456789abcdef', displayName, size: 1, digest: null, modifiedAt: null, kind: 'pdf' },
    delivery: 'durable',
  },
});

const shellReady = async (page) => {
  await page.goto(`${serverOrigin()}/`);
  await page.waitForSelector('[data-testid="app-shell"]');
};

// The text a PDF reader gets out of the file, with line breaks as spaces.
function pdfText(bytes, name) {
  const dir = path.join(outDir, 'about-manuals');
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name);
  writeFileSync(file, bytes);
  return execFileSync('pdftotext', ['-enc', 'UTF-8', file, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
}

const server = await startAssetServer(serverBinary);
const serverOrigin = () => server.origin;
const browser = await launchChromium();
const checks = new BrowserChecks('about e2e', browser);
try {
  await checks.check(
    'each manual comes from the asset table as a PDF in its own language',
    async () => {},
    async () => {
      for (const locale of locales) {
        const response = await fetch(`${server.origin}/manuals/Tessmorvelle-manual-${locale}.pdf`);
        const type = response.headers.get('content-type');
        if (response.status !== 200 || type !== 'application/pdf') throw new Error(`${locale}: ${response.status} ${type}`);
        const text = pdfText(new Uint8Array(await response.arrayBuffer()), `${locale}.pdf`);
        const { title, sections } = manualText[locale];
        for (const expected of [title, sections[0][0], sections[5][0], projectVersion()]) {
          if (!text.includes(expected.replace(/\s+/g, ' '))) throw new Error(`${locale}: "${expected}" missing from the PDF`);
        }
        if (locale !== 'en' && text.includes(manualText.en.sections[1][0])) throw new Error(`${locale}: English text in the PDF`);
      }
    },
  );

  await checks.check(
    'the About panel opens from its toggle, offers the guides, and saves each of the twelve through the export command',
    (page) => installFakeHostInto(page, { answers: { file_export: saved('manual.pdf') } }),
    async (page) => {
      await shellReady(page);
      await page.click('[data-testid="about-toggle"]');
      await page.click('[data-testid="about-help"]');
      if ((await page.$('[data-testid="about-panel"]')) !== null) throw new Error('the panel stayed open');
      await page.waitForSelector('[data-testid="manuals"]');
      const order = await page.$$eval('[data-testid="manuals"] li', (rows) => rows.map((row) => row.dataset.locale));
      if (order[0] !== 'en' || order.length !== 12) throw new Error(`rows ${order}`);
      for (const locale of locales) {
        await page.click(`[data-testid="manuals"] li[data-locale="${locale}"] button[data-action="save"]`);
        await page.waitForFunction(
          (n) => window.__fakeHost.calls.filter((c) => c.command === 'file_export').length === n,
          locales.indexOf(locale) + 1,
        );
        await page.waitForSelector('[data-testid="manuals"]:not([aria-busy="true"])');
        const notice = await page.textContent('[data-testid="help-notice"]');
        if (notice !== 'Guide saved.') throw new Error(`${locale}: notice ${notice}`);
      }
      await page.screenshot({ path: path.join(outDir, 'about-manuals.png'), fullPage: true });
      // Each frame holds the export header and the whole manual as the asset table serves it.
      const frames = (await hostCalls(page)).filter((c) => c.command === 'file_export').map((c) => c.args.frameBytes);
      const expected = [];
      for (const locale of locales) {
        const pdf = await (await fetch(`${server.origin}/manuals/Tessmorvelle-manual-${locale}.pdf`)).arrayBuffer();
        const header = JSON.stringify({
          suggestedName: `Quillabrandt-manual-${locale}.pdf`,
          content: { kind: 'bytes', mediaType: 'application/pdf' },
        });
        expected.push(4 + Buffer.byteLength(header) + pdf.byteLength);
      }
      if (JSON.stringify(frames) !== JSON.stringify(expected)) throw new Error(`frames ${frames} expected ${expected}`);
    },
  );

  await checks.check(
    'a failed save shows its sentence; the online guide opens through the link command',
    (page) => installFakeHostInto(page, { answers: { file_export: { ok: false, error: { code: 'write_failed' } } } }),
    async (page) => {
      await shellReady(page);
      await page.click('[data-testid="about-toggle"]');
      await page.click('[data-testid="about-help"]');
      await page.click('[data-testid="manuals"] li[data-locale="fr"] button[data-action="save"]');
      const alert = await page.waitForSelector('[data-testid="help-notice"][role="alert"]');
      if (!(await alert.textContent())) throw new Error('empty alert');
      await page.waitForSelector('[data-testid="manuals"]:not([aria-busy="true"])');
      await page.click('[data-testid="manuals"] li[data-locale="nb"] button[data-action="online"]');
      await page.waitForFunction(() => window.__fakeHost.calls.some((c) => c.command === 'host_open_external'));
      const call = (await hostCalls(page)).find((c) => c.command === 'host_open_external');
      if (call.args.input.url !== 'https://quillabrandt.example/manuals/nb.html') throw new Error(JSON.stringify(call.args));
      await page.waitForSelector('[data-testid="manuals"]:not([aria-busy="true"])');
      if ((await page.$('[data-testid="help-notice"]')) !== null) throw new Error('a notice after an opened link');
    },
  );

  await checks.check(
    'the menu event opens the panel with updates turned off and no button; Escape closes it to the toggle',
    (page) => installFakeHostInto(page),
    async (page) => {
      await shellReady(page);
      await page.evaluate(() => window.dispatchEvent(new Event('quillabrandt-open-about')));
      const line = await page.waitForSelector('[data-testid="about-update"]');
      const text = await line.textContent();
      if (text !== TURNED_OFF) throw new Error(`update line ${text}`);
      if ((await line.$$('button')).length !== 0) throw new Error('the update line has a button');
      if ((await page.textContent('[data-testid="about-version"]')) !== projectVersion()) throw new Error('version');
      await page.screenshot({ path: path.join(outDir, 'about-panel.png') });
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-testid="about-panel"]', { state: 'detached' });
      const focused = await page.evaluate(() => document.activeElement?.dataset.testid);
      if (focused !== 'about-toggle') throw new Error(`focus on ${focused}`);
      if ((await hostCalls(page)).some((c) => c.command.startsWith('update_'))) throw new Error('the updater was called');
    },
  );

  await checks.check(
    'Escape with a modal dialog open closes only the dialog; a press outside closes the panel',
    (page) => installFakeHostInto(page),
    async (page) => {
      await shellReady(page);
      await page.click('[data-testid="about-toggle"]');
      await page.waitForSelector('[data-testid="about-panel"]');
      await page.evaluate(() => {
        const dialog = document.createElement('dialog');
        dialog.textContent = 'modal';
        dialog.id = 'probe-dialog';
        document.body.appendChild(dialog);
        dialog.showModal();
      });
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.getElementById('probe-dialog').open);
      if ((await page.$('[data-testid="about-panel"]')) === null) throw new Error('Escape closed the panel behind the dialog');
      await page.mouse.click(5, 400);
      await page.waitForSelector('[data-testid="about-panel"]', { state: 'detached' });
    },
  );
} catch (error) {
  checks.fail('browser session', error);
} finally {
  await browser.close();
  server.stop();
}
process.exit(checks.finish() ? 0 : 1);
