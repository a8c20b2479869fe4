// Documents read for the AI import in the real host under Xvfb, driven
// through WebKitWebDriver: the program embeds the document reading test page
// (import-extract-harness/) in place of the interface, under its own security
// policy and app scheme, so the PDF reader's worker, fonts and decoders come
// from the program's own assets in WebKitGTK.
// Usage: node import-extract-host.e2e.mjs <quillabrandt_test_page binary> <output dir>
import { CheckList, equal, runAsync, withHostSession } from './host-session.mjs';
import { craftedFontPdf, LONG_LINE, pdfOf, turnedJpeg } from './import-extract-fixtures.mjs';

const [binary] = process.argv.slice(2);
const checks = new CheckList('import-extract host');

const extract = (session, name, bytes, scans = false) =>
  runAsync(
    session,
    `window.extract(${JSON.stringify(name)}, ${JSON.stringify(bytes.toString('base64'))}, ${scans}).then(
       (answer) => done(['ok', answer]), (error) => done(['failed', String(error && error.stack || error)]));`,
  );

try {
  await withHostSession(binary, checks, async (session) => {
    await session.call('POST', '/timeouts', { script: 60000 });
    await session.waitFor('the harness to be ready', `return document.getElementById('ready')?.dataset.state === 'ready' || null;`);
    await session.execute(`
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));
      return true;`);
    const noViolations = async () => equal(await session.execute('return window.__violations;'), [], 'policy violations');

    await checks.check('WebKitGTK reads a PDF\'s text and renders its short page from the app scheme', async () => {
      const url = await session.call('GET', '/url');
      if (!url.startsWith('quillabrandt://localhost/')) throw new Error(`page is ${url}`);
      const [status, answer] = await extract(session, 'list.pdf', await pdfOf([[LONG_LINE], ['Crate 60 x 40 x 40']]));
      if (status !== 'ok') throw new Error(answer);
      equal(answer.state, 'document', `answer ${JSON.stringify(answer).slice(0, 300)}`);
      equal(answer.pages.map((page) => [page.page, page.text, page.image && [page.image.width, page.image.height]]), [
        [1, LONG_LINE, null],
        [2, 'Crate 60 x 40 x 40', [905, 1280]],
      ], 'pages');
      await noViolations();
    });

    await checks.check('WebKitGTK reads the crafted-font PDF and runs no script from it', async () => {
      const [status, answer] = await extract(session, 'crafted.pdf', craftedFontPdf());
      if (status !== 'ok') throw new Error(answer);
      equal([answer.state, answer.pages?.[0]?.text, answer.pages?.[0]?.image !== null], ['document', 'Crate 120x80', true], 'answer');
      equal(await session.execute('return window.__qbScriptRan ?? null;'), null, 'script from the PDF');
      await noViolations();
    });

    await checks.check('WebKitGTK reads a photo with its own orientation, scaled to 1,280 px and drawn on white', async () => {
      const [made, wide] = await runAsync(session, `window.canvasImage('image/png', 3000, 2000, null).then((b) => done(['ok', b]), (e) => done(['failed', String(e)]));`);
      if (made !== 'ok') throw new Error(wide);
      const [status, answer] = await extract(session, 'photo.png', Buffer.from(wide, 'base64'));
      if (status !== 'ok') throw new Error(answer);
      const image = answer.pages?.[0]?.image;
      equal([answer.state, image?.width, image?.height], ['document', 1280, 853], 'answer');
      if (image.corner.some((channel) => channel < 250)) throw new Error(`transparent corner ${image.corner} is not white`);
      const [madeJpeg, jpeg] = await runAsync(session, `window.canvasImage('image/jpeg', 200, 100, '#ffffff').then((b) => done(['ok', b]), (e) => done(['failed', String(e)]));`);
      if (madeJpeg !== 'ok') throw new Error(jpeg);
      const [turnedStatus, turned] = await extract(session, 'turned.jpg', turnedJpeg(Buffer.from(jpeg, 'base64')));
      if (turnedStatus !== 'ok') throw new Error(turned);
      equal([turned.state, turned.pages?.[0]?.image?.width, turned.pages?.[0]?.image?.height], ['document', 100, 200], 'turned photo');
      await noViolations();
    });
  });
} catch (error) {
  checks.fail('import-extract host suite', error);
}
checks.finish();
