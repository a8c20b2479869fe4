// The logo reader and the company profile dialog in Debian's Chromium: a test
// page (branding-harness/) is built from the interface's own modules and
// served locally; logo fixtures are drawn on a canvas in the page.
// Usage: node branding.e2e.mjs <output dir>
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage, IMAGE_PAGE_POLICY, serveStatic } from './harness/test-page.mjs';
import { BrowserChecks, launchChromium } from './harness/browser.mjs';

const [outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const here = path.dirname(fileURLToPath(import.meta.url));


const expectEqual = (actual, expected, what) => {
  const a = JSON.stringify(actual);
  const b = JSON.stringify(expected);
  if (a !== b) throw new Error(`${what}: ${a}, expected ${b}`);
};

// Page-side fixture makers, installed before each check.
function installFixtures() {
  const canvasBlob = (width, height, type, quality, noise) => {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (noise) {
      const image = context.createImageData(width, height);
      let seed = 12345;
      for (let i = 0; i < image.data.length; i += 1) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        image.data[i] = i % 4 === 3 ? 255 : seed >>> 24;
      }
      context.putImageData(image, 0, 0);
    } else {
      context.fillStyle = '#237a57';
      context.fillRect(0, 0, width, height);
      context.fillStyle = '#b42318';
      context.fillRect(0, 0, Math.ceil(width / 2), Math.ceil(height / 3));
    }
    return new Promise((resolve) => canvas.toBlob(resolve, type, quality));
  };
  const bytesOf = async (blob) => new Uint8Array(await blob.arrayBuffer());
  // An EXIF block that turns the picture a quarter: decoders then report the sides swapped.
  const exifRotated = () =>
    new Uint8Array([
      0xff, 0xe1, 0x00, 0x22, 0x45, 0x78, 0x69, 0x66, 0x00, 0x00, 0x4d, 0x4d, 0x00, 0x2a, 0x00, 0x00, 0x00, 0x08,
      0x00, 0x01, 0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    ]);
  const withAfterStart = (bytes, insert) => {
    const out = new Uint8Array(bytes.length + insert.length);
    out.set(bytes.subarray(0, 2));
    out.set(insert, 2);
    out.set(bytes.subarray(2), 2 + insert.length);
    return out;
  };
  const toBase64 = (bytes) => {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 8192) binary += String.fromCharCode(...bytes.subarray(i, i + 8192));
    return btoa(binary);
  };
  window.fixtures = { canvasBlob, bytesOf, exifRotated, withAfterStart, toBase64 };
}

async function fixtureBytes(page, width, height, type, options = {}) {
  const base64 = await page.evaluate(
    async ({ width, height, type, quality, noise, rotate }) => {
      const f = window.fixtures;
      let bytes = await f.bytesOf(await f.canvasBlob(width, height, type, quality, noise));
      if (rotate) bytes = f.withAfterStart(bytes, f.exifRotated());
      return f.toBase64(bytes);
    },
    { width, height, type, quality: options.quality ?? 0.9, noise: options.noise ?? false, rotate: options.rotate ?? false },
  );
  return Buffer.from(base64, 'base64');
}

// Reads a file through the logo reader in the page; answers the result with the counts of what ran.
function readInPage(page, { bytes, name, type }) {
  return page.evaluate(
    async ({ base64, name, type }) => {
      const binary = atob(base64);
      const data = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i += 1) data[i] = binary.charCodeAt(i);
      const before = { ...window.qb.counts };
      const result = await window.qb.read(new File([data], name, { type }));
      const after = window.qb.counts;
      return {
        ...result,
        size: result.dataUrl ? window.qb.pngDataUrlSize(result.dataUrl) : null,
        png: result.dataUrl?.startsWith('data:image/png;base64,') ?? false,
        created: after.created - before.created,
        revoked: after.revoked - before.revoked,
        decodes: after.decodes - before.decodes,
      };
    },
    { base64: Buffer.from(bytes).toString('base64'), name, type },
  );
}

const dist = mkdtempSync(path.join(os.tmpdir(), 'qb-branding-harness-'));
let server;
let browser;
let checks;
try {
  await buildTestPage(path.join(here, 'branding-harness'), dist, { build: { assetsInlineLimit: 0 } });
  server = await serveStatic(dist, IMAGE_PAGE_POLICY);
  const address = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchChromium();
  checks = new BrowserChecks('branding', browser);
  const prepare = async (page) => page.addInitScript(installFixtures);
  const load = async (page) => {
    await page.goto(address);
    await page.waitForFunction(() => window.qb !== undefined);
    return page.evaluate(() => window.qb.keys);
  };
  const svg = Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><rect width="40" height="40"/></svg>');

  await checks.check('a JPEG logo becomes a PNG of the same pixel size, and its object address is released', prepare, async (page) => {
    await load(page);
    const jpeg = await fixtureBytes(page, 37, 23, 'image/jpeg');
    const result = await readInPage(page, { bytes: jpeg, name: 'logo.jpg', type: 'image/jpeg' });
    expectEqual([result.error, result.png, result.size, result.created, result.revoked], [undefined, true, { width: 37, height: 23 }, 1, 1], 'result');
    const webp = await fixtureBytes(page, 19, 41, 'image/webp');
    const fromWebp = await readInPage(page, { bytes: webp, name: 'logo.webp', type: 'image/webp' });
    expectEqual([fromWebp.error, fromWebp.size], [undefined, { width: 19, height: 41 }], 'WebP result');
  });

  await checks.check('an SVG is refused by its media type or its name before anything is decoded', prepare, async (page) => {
    const keys = await load(page);
    for (const [name, type, expected] of [
      ['logo.png', 'image/svg+xml', keys.LOGO_WRONG_TYPE],
      ['LOGO.SVG', 'image/png', keys.LOGO_WRONG_TYPE],
      ['logo.svgz', 'image/png', keys.LOGO_WRONG_TYPE],
      ['logo.gif', 'image/gif', keys.LOGO_WRONG_TYPE],
      // Reported as PNG but without a PNG header: refused by the header check.
      ['logo.png', 'image/png', keys.LOGO_BAD_SIZE],
    ]) {
      const result = await readInPage(page, { bytes: svg, name, type });
      expectEqual([result.error, result.decodes, result.created], [expected, 0, 0], `${name} as ${type}`);
    }
  });

  await checks.check('a 300 KB or empty file is refused before it is decoded', prepare, async (page) => {
    const keys = await load(page);
    const small = await fixtureBytes(page, 8, 8, 'image/png');
    const big = Buffer.concat([small, Buffer.alloc(300 * 1024 - small.length)]);
    for (const [what, bytes] of [['300 KB', big], ['empty', Buffer.alloc(0)]]) {
      const result = await readInPage(page, { bytes, name: 'logo.png', type: 'image/png' });
      expectEqual([result.error, result.decodes, result.created], [keys.LOGO_TOO_LARGE, 0, 0], what);
    }
    const exact = Buffer.concat([small, Buffer.alloc(256 * 1024 - small.length)]);
    const accepted = await readInPage(page, { bytes: exact, name: 'logo.png', type: 'image/png' });
    expectEqual([accepted.error, accepted.size], [undefined, { width: 8, height: 8 }], 'exactly 256 KB');
  });

  await checks.check('a header whose size differs from the decoded picture is refused; an undecodable file too', prepare, async (page) => {
    const keys = await load(page);
    const plain = await fixtureBytes(page, 120, 100, 'image/jpeg');
    const control = await readInPage(page, { bytes: plain, name: 'logo.jpg', type: 'image/jpeg' });
    expectEqual([control.error, control.size], [undefined, { width: 120, height: 100 }], 'the same picture without the turn');
    // The frame header says 120 × 100; the orientation tag makes the decoder answer 100 × 120.
    const turned = await fixtureBytes(page, 120, 100, 'image/jpeg', { rotate: true });
    const result = await readInPage(page, { bytes: turned, name: 'logo.jpg', type: 'image/jpeg' });
    expectEqual([result.error, result.decodes, result.created, result.revoked], [keys.INVALID_BRANDING, 1, 1, 1], 'turned JPEG');
    const png = await fixtureBytes(page, 30, 30, 'image/png');
    const cut = await readInPage(page, { bytes: png.subarray(0, 40), name: 'logo.png', type: 'image/png' });
    expectEqual([cut.error, cut.created, cut.revoked], [keys.INVALID_BRANDING, 1, 1], 'PNG cut after its header');
  });

  await checks.check('a photograph whose PNG grows past 256 KB is refused', prepare, async (page) => {
    const keys = await load(page);
    const photo = await fixtureBytes(page, 360, 360, 'image/jpeg', { noise: true, quality: 0.5 });
    if (photo.length > 256 * 1024) throw new Error(`fixture too large: ${photo.length}`);
    const result = await readInPage(page, { bytes: photo, name: 'photo.jpg', type: 'image/jpeg' });
    expectEqual([result.error, result.created, result.revoked], [keys.LOGO_PROCESSED_TOO_LARGE, 1, 1], 'result');
  });

  // ------------------------------------------------------------ the dialog
  const text = (page, key) => page.evaluate((k) => window.qb.text(k), key);
  const openDialog = async (page) => {
    const keys = await load(page);
    await page.getByTestId('opener').click();
    await page.locator('dialog form.branding-form').waitFor();
    return keys;
  };
  const saveButton = (page) => page.locator('.branding-form__primary');
  const chooser = (page) => page.locator('input[type="file"]');

  await checks.check('the dialog starts from the given profile, takes a logo and saves a validated profile', prepare, async (page) => {
    await openDialog(page);
    expectEqual(await page.locator('dialog input[type="text"]').first().inputValue(), 'Acme', 'company name');
    expectEqual(await page.locator('dialog input[type="color"]').inputValue(), '#123456', 'accent');
    expectEqual(await page.locator('.branding-form__preview').count(), 0, 'no preview before a logo');
    const jpeg = await fixtureBytes(page, 30, 20, 'image/jpeg');
    await chooser(page).setInputFiles({ name: 'logo.jpg', mimeType: 'image/jpeg', buffer: jpeg });
    await page.locator('.branding-form__preview').waitFor();
    expectEqual(await chooser(page).inputValue(), '', 'chooser cleared after a choice');
    expectEqual(await page.locator('.branding-form__secondary', { hasText: await text(page, 'Удалить логотип') }).count(), 1, 'remove button');
    await page.locator('dialog textarea').last().fill('Footer line');
    await saveButton(page).click();
    await page.locator('dialog').waitFor({ state: 'detached' });
    const saved = await page.evaluate(() => window.qb.saves.map((p) => ({ ...p, logo: p.logoDataUrl ? window.qb.pngDataUrlSize(p.logoDataUrl) : null, logoDataUrl: undefined })));
    expectEqual(saved, [{ companyName: 'Acme', address: '', vatId: '', contact: '', accentColor: '#123456', footer: 'Footer line', logo: { width: 30, height: 20 } }], 'saved profiles');
  });

  await checks.check('while a logo is read the chooser and saving wait; a failed read keeps the earlier logo and shows its text', prepare, async (page) => {
    const keys = await openDialog(page);
    const jpeg = await fixtureBytes(page, 12, 12, 'image/jpeg');
    await chooser(page).setInputFiles({ name: 'logo.jpg', mimeType: 'image/jpeg', buffer: jpeg });
    await page.locator('.branding-form__preview').waitFor();
    const first = await page.locator('.branding-form__preview').getAttribute('src');
    await page.evaluate(() => {
      window.qb.holdReads = true;
    });
    await chooser(page).setInputFiles({ name: 'logo.png', mimeType: 'image/svg+xml', buffer: svg });
    await page.waitForFunction(() => window.qb.held.length === 1);
    expectEqual(
      [await saveButton(page).isDisabled(), await saveButton(page).textContent(), await chooser(page).isDisabled()],
      [true, await text(page, 'Обработка логотипа…'), true],
      'while reading',
    );
    await page.evaluate(() => window.qb.held[0].release());
    await page.getByRole('alert').waitFor();
    expectEqual(await page.getByRole('alert').textContent(), await text(page, keys.LOGO_WRONG_TYPE), 'alert');
    expectEqual(await page.locator('.branding-form__preview').getAttribute('src'), first, 'logo kept');
    expectEqual([await saveButton(page).isDisabled(), await saveButton(page).textContent()], [false, await text(page, 'Сохранить профиль компании')], 'after the read');
    await page.locator('dialog input[type="text"]').first().fill('Acme 2');
    expectEqual(await page.getByRole('alert').count(), 0, 'an edit clears the alert');
  });

  await checks.check('a read still running when the dialog closes is dropped', prepare, async (page) => {
    await openDialog(page);
    await page.evaluate(() => {
      window.qb.holdReads = true;
    });
    const jpeg = await fixtureBytes(page, 12, 12, 'image/jpeg');
    await chooser(page).setInputFiles({ name: 'logo.jpg', mimeType: 'image/jpeg', buffer: jpeg });
    await page.waitForFunction(() => window.qb.held.length === 1);
    await page.locator('.branding-form__secondary').click();
    await page.locator('dialog').waitFor({ state: 'detached' });
    await page.evaluate(() => window.qb.held[0].release());
    await page.waitForFunction(() => window.qb.held[0].settled);
    await page.getByTestId('opener').click();
    await page.locator('dialog form.branding-form').waitFor();
    expectEqual(await page.locator('.branding-form__preview').count(), 0, 'no logo in the reopened dialog');
  });

  await checks.check('saving: a refusal shows its sentence; while saving the form is locked and Escape is ignored', prepare, async (page) => {
    await openDialog(page);
    await page.evaluate(() => {
      window.qb.saveAnswer = 'false';
    });
    await saveButton(page).click();
    await page.getByRole('alert').waitFor();
    expectEqual(await page.getByRole('alert').textContent(), await text(page, 'Не удалось сохранить профиль компании. Данные не изменены.'), 'refusal');
    await page.evaluate(() => {
      window.qb.saveAnswer = 'throw';
    });
    await saveButton(page).click();
    await page.waitForFunction(() => window.qb.saves.length === 2);
    expectEqual(await page.getByRole('alert').textContent(), await text(page, 'Неверный профиль компании или логотип.'), 'error text');
    // An invalid form never reaches onSave.
    await page.locator('dialog textarea').first().fill(Array.from({ length: 10 }, (_, i) => `line ${i}`).join('\n'));
    await saveButton(page).click();
    await page.getByRole('alert').waitFor();
    expectEqual(await page.evaluate(() => window.qb.saves.length), 2, 'saves after an invalid address');
    await page.locator('dialog textarea').first().fill('Street 1');
    await page.evaluate(() => {
      window.qb.saveAnswer = 'hold';
    });
    await saveButton(page).click();
    await page.waitForFunction(() => window.qb.releaseSave !== null);
    expectEqual(
      [await saveButton(page).textContent(), await page.locator('dialog input[type="text"]').first().isDisabled(), await page.locator('.branding-form__secondary').last().isDisabled()],
      [await text(page, 'Сохранение…'), true, true],
      'while saving',
    );
    await page.keyboard.press('Escape');
    await page.locator('.modal__close').click({ force: true });
    expectEqual([await page.locator('dialog').count(), await page.getByTestId('closes').textContent()], [1, '0'], 'after Escape and the close button');
    await page.evaluate(() => window.qb.releaseSave(true));
    await page.locator('dialog').waitFor({ state: 'detached' });
    expectEqual(await page.getByTestId('closes').textContent(), '1', 'closed once after the save');
  });
  void outDir;
} catch (error) {
  console.log(`not ok - session: ${error.message}`);
  process.exitCode = 1;
} finally {
  await browser?.close();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
}
const results = checks?.results ?? [];
const failed = results.filter((ok) => !ok).length;
console.log(`branding e2e: ${results.length - failed} passed, ${failed} failed`);
process.exit(failed || process.exitCode ? 1 : 0);
