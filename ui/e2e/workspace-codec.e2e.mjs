// The workspace codec in WebKitGTK's Web Crypto, on the real host: the host
// is the main build's program relinked with a test page
// (workspace-codec-harness/) in place of the product page. A golden
// envelope made in Node opens in the page; an envelope sealed in the page
// opens in Vitest; the page's time for one key derivation is recorded.
// Usage: node workspace-codec.e2e.mjs <quillabrandt binary> <output dir> [wasm build dir]
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { harnessProgram } from './close-guard-harness/program.mjs';
import { CheckList, runAsync, withHostSession } from './host-session.mjs';

const [binary, outputDir, wasmArgument] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const uiRoot = path.dirname(here);
const wasmDir = path.resolve(wasmArgument ?? path.join(uiRoot, '..', 'build', 'wasm'));
const goldenDir = path.join(uiRoot, 'src', 'workspace', 'envelope-golden');
const golden = (name) => readFileSync(path.join(goldenDir, name), 'utf8');
const { password, key } = JSON.parse(golden('secrets.json'));
const checks = new CheckList('workspace codec e2e');
const out = path.resolve(outputDir ?? path.join(uiRoot, '..', 'build', 'test-output'));
mkdirSync(out, { recursive: true });

const { program } = await harnessProgram(binary, path.join(here, 'workspace-codec-harness'), { alias: { '@engine-wasm': wasmDir } });

// One call of the page's codec; arguments travel as JSON text, never spliced into script.
const call = (session, method, ...args) =>
  runAsync(session, `window.__codec.${method}(...JSON.parse(${JSON.stringify(JSON.stringify(args))})).then(done, (error) => done({ thrown: String(error) }));`);

const snapshotText = JSON.stringify(JSON.parse(golden('snapshot.json')));
const withKey = JSON.parse(golden('snapshot.json'));
withKey.personalAI.settings.apiKey = key;

await withHostSession(program, checks, async (session) => {
  // A derivation takes a good part of a second; a decode does one.
  await session.call('POST', '/timeouts', { script: 60000 });
  await session.waitFor('the codec page', 'return document.getElementById("root").dataset.state !== "loading"', 60000);
  const state = await session.execute('const root = document.getElementById("root"); return [root.dataset.state, root.textContent];');
  if (state[0] !== 'ready') throw new Error(`the page did not start: ${state[1]}`);

  await checks.check('golden envelopes made in Node open in the page', async () => {
    const cases = [
      ['encrypted.json', snapshotText, false],
      ['encrypted-key-reordered.json', JSON.stringify(withKey), true],
      ['plain-reordered.json', snapshotText, false],
    ];
    for (const [file, expected, includesSecrets] of cases) {
      const answer = await call(session, 'decode', golden(file), password);
      if (answer.snapshot !== expected || answer.includesSecrets !== includesSecrets) throw new Error(`${file}: ${JSON.stringify(answer).slice(0, 300)}`);
    }
  });

  await checks.check('a wrong password is refused with its sentence', async () => {
    const answer = await call(session, 'decode', golden('encrypted.json'), `${password}!`);
    if (answer.refused !== 'Неверный пароль или повреждённый файл рабочей области. Ваши данные не изменились.') throw new Error(JSON.stringify(answer));
  });

  await checks.check('an envelope sealed in the page opens in Vitest', async () => {
    const sealed = await call(session, 'encode', JSON.stringify(withKey), password, true);
    if (typeof sealed !== 'string') throw new Error(JSON.stringify(sealed));
    const file = path.join(out, 'workspace-codec-page-envelope.json');
    writeFileSync(file, sealed);
    const run = spawnSync('npx', ['vitest', 'run', 'src/workspace/codec.test.ts', '-t', 'sealed in another browser'], {
      cwd: uiRoot,
      env: { ...process.env, QB_PAGE_ENVELOPE: file, QB_WASM_DIR: wasmDir },
      encoding: 'utf8',
    });
    // The Vitest case runs only with the file named; one passed test proves it ran.
    if (run.status !== 0 || !/Tests\s+1 passed/.test(run.stdout.replace(/\x1b\[[0-9;]*m/g, ''))) {
      throw new Error(`vitest: ${run.status}\n${run.stdout.slice(-2000)}${run.stderr.slice(-2000)}`);
    }
  });

  await checks.check('one key derivation is timed in the page', async () => {
    const millis = await call(session, 'deriveMillis', password);
    if (typeof millis !== 'number' || !(millis > 0)) throw new Error(JSON.stringify(millis));
    const record = { iterations: 600000, milliseconds: Math.round(millis), engine: 'WebKitGTK', at: new Date().toISOString() };
    writeFileSync(path.join(out, 'workspace-codec-derivation.json'), JSON.stringify(record, null, 2) + '\n');
    console.log(`# one 600,000-iteration derivation in WebKitGTK: ${record.milliseconds} ms`);
  });
});

checks.finish();
