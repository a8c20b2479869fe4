// Cargo tables in the real host under Xvfb, driven through WebKitWebDriver:
// the program embeds the cargo table test page (cargo-files-harness/) in
// place of the interface, under its own security policy, and files reach
// the page's file input through WebDriver's file upload. The rows read are
// exported through the host's file_export and its GTK chooser, driven by the
// chooser helper; the file written must be the page's bytes.
// Usage: node cargo-files-host.e2e.mjs <quillabrandt_test_page binary> <output dir>
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { GtkChooser, startAccessibilityBus } from './gtk-chooser.mjs';
import { CheckList, equal, runAsync, withHostSession } from './host-session.mjs';
import { cargoCsv, cargoWorkbook, expectedRows, sortedJson } from './cargo-files-fixtures.mjs';

const [binary] = process.argv.slice(2);
const checks = new CheckList('cargo-files host');
const files = mkdtempSync(path.join(os.tmpdir(), 'qb-cargo-files-'));

const expectRows = (answer) => {
  if (answer.state !== 'rows') throw new Error(`the page answered ${answer.state}: ${answer.text}`);
  const rows = sortedJson(JSON.parse(answer.text));
  if (rows !== sortedJson(expectedRows)) throw new Error(`rows ${rows}, expected ${sortedJson(expectedRows)}`);
};

const bus = startAccessibilityBus();
try {
  const xlsx = path.join(files, 'cargo.xlsx');
  const csv = path.join(files, 'cargo.csv');
  writeFileSync(xlsx, await cargoWorkbook());
  writeFileSync(csv, cargoCsv());

  await withHostSession(binary, checks, async (session, { home }) => {
    // Policy violations from here on are kept for the checks to read.
    await session.execute(`
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));
      return true;`);
    const input = await session.call('POST', '/element', { using: 'css selector', value: '#table' });
    const element = Object.values(input)[0];
    const pick = async (file) => {
      await session.execute(`document.getElementById('result').dataset.state = 'idle'; return true;`);
      await session.call('POST', `/element/${element}/value`, { text: file });
      return session.waitFor(
        'the page to read the file',
        `const r = document.getElementById('result');
         return ['rows', 'refused'].includes(r.dataset.state) ? { state: r.dataset.state, text: r.textContent } : null;`,
      );
    };

    await checks.check('the page runs under the app scheme\'s policy, whose refusals the page sees', async () => {
      const url = await session.call('GET', '/url');
      if (!url.startsWith('quillabrandt://localhost/')) throw new Error(`page is ${url}`);
      // Evaluated code is refused and reported: the watcher below would see the reader's.
      const outcome = await session.execute(`try { new Function('return 1')(); return 'evaluated'; } catch (e) { return e.name; }`);
      if (outcome !== 'EvalError') throw new Error(`new Function: ${outcome}`);
      await session.waitFor('the refusal to be reported', 'return window.__violations.length > 0 || null;');
      await session.execute('window.__violations.length = 0; return true;');
    });

    // The rows of an XLSX file come from the spreadsheet reader alone: that they
    // arrive shows it loaded and ran.
    await checks.check('WebKitGTK loads the spreadsheet reader for an XLSX picked in the file input, with no policy violation', async () => {
      expectRows(await pick(xlsx));
      const violations = await session.execute('return window.__violations;');
      if (violations.length > 0) throw new Error(`policy violations: ${violations.join('; ')}`);
    });

    await checks.check('a CSV picked in the file input reads into the same rows', async () => {
      expectRows(await pick(csv));
    });

    await checks.check('exportCargoCsv goes through file_export and the GTK chooser, and the file is the page\'s bytes', async () => {
      // The dialog stays open while the helper drives it, so the page's call waits.
      await session.call('POST', '/timeouts', { script: 60000 });
      const answer = runAsync(session, 'window.exportRows().then(done, (error) => done({ error: String(error) }));');
      const chooser = await GtkChooser.waitOpen();
      equal(chooser.last.entry, 'Quillabrandt-cargo.csv', 'suggested name');
      const target = path.join(home, 'Exported cargo.csv');
      await chooser.choose(target);
      const { outcome, bytes, error } = await answer;
      if (error) throw new Error(error);
      equal(outcome, { status: 'saved', displayName: 'Exported cargo.csv' }, 'outcome');
      const written = readFileSync(target);
      const sent = Buffer.from(bytes, 'base64');
      if (!written.equals(sent)) throw new Error(`the file holds ${written.length} bytes, not the ${sent.length} the page sent`);
      const text = written.toString('utf8');
      if (!text.startsWith('\uFEFF"name";"length_cm";') || !text.includes('\r\n"\'-ROLL";"120";')) throw new Error(`content ${JSON.stringify(text)}`);
    });
  });
} catch (error) {
  checks.fail('cargo-files host suite', error);
} finally {
  bus.stop();
  rmSync(files, { recursive: true, force: true });
}
checks.finish();
