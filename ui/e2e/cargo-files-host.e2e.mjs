// Cargo tables in the real host under Xvfb, driven through WebKitWebDriver:
// the program embeds the cargo table test page (cargo-files-harness/) in
// place of the interface, under its own security policy, and files reach
// the page's file input through WebDriver's file upload.
// Usage: node cargo-files-host.e2e.mjs <quillabrandt_test_page binary> <output dir>
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { CheckList, withHostSession } from './host-session.mjs';
import { cargoCsv, cargoWorkbook, expectedRows, sortedJson } from './cargo-files-fixtures.mjs';

const [binary] = process.argv.slice(2);
const checks = new CheckList('cargo-files host');
const files = mkdtempSync(path.join(os.tmpdir(), 'qb-cargo-files-'));

const expectRows = (answer) => {
  if (answer.state !== 'rows') throw new Error(`the page answered ${answer.state}: ${answer.text}`);
  const rows = sortedJson(JSON.parse(answer.text));
  if (rows !== sortedJson(expectedRows)) throw new Error(`rows ${rows}, expected ${sortedJson(expectedRows)}`);
};

try {
  const xlsx = path.join(files, 'cargo.xlsx');
  const csv = path.join(files, 'cargo.csv');
  writeFileSync(xlsx, await cargoWorkbook());
  writeFileSync(csv, cargoCsv());

  await withHostSession(binary, checks, async (session) => {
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
        30000,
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
  });
} catch (error) {
  checks.fail('cargo-files host suite', error);
} finally {
  rmSync(files, { recursive: true, force: true });
}
checks.finish();
