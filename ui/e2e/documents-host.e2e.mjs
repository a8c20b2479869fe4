// Plan documents in the real host under Xvfb, driven through WebKitWebDriver:
// the program embeds the documents test page (documents-harness/) in place of
// the interface, under its own security policy. WebKitGTK draws a pallet
// diagram through its canvas (an untainted canvas exports PNG), and builds
// the pallet labels with the page's own report fonts; pdftotext reads them
// and page 1 is kept as an image in the output folder. The labels then go
// through file_export and the GTK save chooser to disk, and so do the loading
// plan and the loader instructions.
// Usage: node documents-host.e2e.mjs <quillabrandt_test_page binary> <output dir>
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { GtkChooser, startAccessibilityBus } from './gtk-chooser.mjs';
import { CheckList, equal, runAsync, withHostSession } from './host-session.mjs';

const [binary, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const checks = new CheckList('documents host');
const dir = path.join(outDir, 'documents-host');
mkdirSync(dir, { recursive: true });

const call = (session, script) =>
  runAsync(session, `Promise.resolve().then(() => ${script}).then((value) => done(['ok', value]), (error) => done(['failed', String(error && error.stack || error)]));`);

const bus = startAccessibilityBus();
try {
await withHostSession(binary, checks, async (session, { home }) => {
  // The save chooser stays open while the helper drives it, so the page's call waits.
  await session.call('POST', '/timeouts', { script: 120000 });
  await session.waitFor('the harness to be ready', `const o = document.querySelector('[data-testid="documents"]'); return o && o.dataset.state !== 'loading' ? o.dataset.state : null;`);
  const state = await session.execute(`const o = document.querySelector('[data-testid="documents"]'); return [o.dataset.state, o.textContent];`);
  equal(state[0], 'ready', `harness (${state[1]})`);
  await session.execute(`
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));
    return true;`);

  await checks.check('WebKitGTK rasterises a pallet diagram through an untainted canvas at twice its size', async () => {
    const [status, value] = await call(session, 'window.qb.rasterizePallet()');
    equal([status, value], ['ok', { prefix: 'data:image/png;base64,', width: 2400, height: 800 }], 'rasterised diagram');
  });

  for (const [language, name, expected] of [
    ['en', 'Pallet delivery', ['Pallet contents · pallet 1', 'Pallet 2', 'E2E-7 · Vehicle 1 · loading step 1', 'Quillabrandt · E2E-7']],
    ['zh-CN', '上海托盘项目', ['托盘内容 · 托盘 1', '上海托盘项目', 'E2E-7 · 车辆 1 · 装载步骤 1']],
  ]) {
    await checks.check(`WebKitGTK builds the ${language} pallet labels with the report fonts; pdftotext reads them`, async () => {
      const [status, value] = await call(session, `window.qb.labelsPdf(${JSON.stringify(language)}, ${JSON.stringify(name)})`);
      if (status !== 'ok') throw new Error(value);
      equal(value.outcome, { status: 'saved', displayName: 'E2E-7-pallet-labels.pdf' }, 'outcome');
      const file = path.join(dir, `pallet-labels-${language}.pdf`);
      writeFileSync(file, Buffer.from(value.pdf, 'base64'));
      const text = execFileSync('pdftotext', ['-enc', 'UTF-8', file, '-'], { encoding: 'utf8' });
      for (const line of expected) if (!text.includes(line)) throw new Error(`"${line}" missing from:\n${text}`);
      execFileSync('pdftoppm', ['-png', '-r', '80', '-f', '1', '-l', '1', '-singlefile', file, path.join(dir, `pallet-labels-${language}-page-1`)]);
    });
  }

  for (const [what, script, suggested, typed, expected] of [
    ['the labels', 'saveLabels', 'E2E-7-pallet-labels.pdf', 'labels', ['Pallet contents · pallet 1', 'Pallet 1', 'Pallet 2', 'Quillabrandt · E2E-7']],
    ['the loading plan', 'savePlan', 'E2E-7-loading-plan.pdf', 'plan', ['Loading plan', 'Loading order · vehicle 1', 'Quality and loading conditions', 'Pallet contents · pallet 1']],
  ]) {
    await checks.check(`file_export and the GTK save chooser write ${what} to disk`, async () => {
      const answer = call(session, `window.qb.${script}('en', 'Pallet delivery')`);
      const chooser = await GtkChooser.waitOpen();
      equal([chooser.last.filter, chooser.last.entry], ['PDF', suggested], 'filter and default name');
      await chooser.choose(path.join(home, typed));
      equal(await answer, ['ok', { status: 'saved', displayName: `${typed}.pdf` }], 'outcome');
      const file = path.join(home, `${typed}.pdf`);
      equal(readFileSync(file).subarray(0, 5).toString('latin1'), '%PDF-', 'signature');
      const text = execFileSync('pdftotext', ['-enc', 'UTF-8', file, '-'], { encoding: 'utf8' });
      for (const line of expected) if (!text.includes(line)) throw new Error(`"${line}" missing from:\n${text}`);
      execFileSync('pdftoppm', ['-png', '-r', '80', '-f', '1', '-l', '1', '-singlefile', file, path.join(dir, `saved-${typed}-page-1`)]);
    });
  }

  await checks.check('file_export and the GTK save chooser write the loader instructions; a stage page is kept as an image', async () => {
    const answer = call(session, 'window.qb.saveInstructions(30)');
    const chooser = await GtkChooser.waitOpen();
    equal([chooser.last.filter, chooser.last.entry], ['PDF', 'E2E-INS-loading-instructions.pdf'], 'filter and default name');
    await chooser.choose(path.join(home, 'instructions'));
    equal(await answer, ['ok', { status: 'saved', displayName: 'instructions.pdf' }], 'outcome');
    const file = path.join(home, 'instructions.pdf');
    const text = execFileSync('pdftotext', ['-enc', 'UTF-8', file, '-'], { encoding: 'utf8' });
    const code = text.match(/E2E-INS · Plan ([0-9A-F]{12})/)?.[1];
    if (!text.includes('Loading instructions') || !code) throw new Error(`no title or plan code in:\n${text.slice(0, 2000)}`);
    const pages = text.split('\f');
    const stage = pages.findIndex((page) => page.includes('Vehicle 1 · stage 1 of'));
    if (stage < 0) throw new Error('no stage page');
    execFileSync('pdftoppm', ['-png', '-r', '80', '-f', String(stage + 1), '-l', String(stage + 1), '-singlefile', file, path.join(dir, 'instructions-stage-1')]);
  });

  await checks.check('nothing broke the security policy', async () => {
    equal(await session.execute('return window.__violations;'), [], 'policy violations');
  });
});
} finally {
  bus.stop();
}
checks.finish();
