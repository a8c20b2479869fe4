// The interface's workspace file and recovery ports on the real host: the
// main build's program relinked with a test page (workspace-ports-harness/)
// in place of the product page, the GTK chooser driven by the chooser
// helper. Saves bind and move the digest, a file changed behind the program
// is refused with its sentence, commits answer revisions, and a name the
// recovery store refuses is stored in its safe form.
// Usage: node workspace-ports.e2e.mjs <quillabrandt binary> <output dir> [wasm build dir]
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { harnessProgram } from './close-guard-harness/program.mjs';
import { GtkChooser, startAccessibilityBus } from './gtk-chooser.mjs';
import { CheckList, equal, runAsync, withHostSession } from './host-session.mjs';

const [binary, , wasmArgument] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
// The interface's modules reach the engine's build, which the page never loads.
const wasmDir = path.resolve(wasmArgument ?? path.join(here, '..', '..', 'build', 'wasm'));
const checks = new CheckList('workspace ports e2e');
const sha256 = (text) => createHash('sha256').update(text).digest('hex');
const workspace = (n) =>
  JSON.stringify({ format: 'tessmorvelle-workspace-file', schemaVersion: 1, includesSecrets: false, data: { n, name: 'Склад №2' } });
const FILE_CHANGED = 'Другая программа изменила этот файл. Используйте «Сохранить как», чтобы сохранить обе копии.';

const { program } = await harnessProgram(binary, path.join(here, 'workspace-ports-harness'), { alias: { '@engine-wasm': wasmDir } });

// One call of the page's ports; arguments travel as JSON text, never spliced into script.
const call = (session, method, ...args) =>
  runAsync(session, `window.__ports.${method}(...JSON.parse(${JSON.stringify(JSON.stringify(args))})).then(done, (error) => done({ failed: String(error) }));`);

const draft = (n, fileName = 'Depot.quillabrandt') => ({ fileName, savedDigest: null, savedAt: '2026-01-31T08:15:00.000Z', envelope: workspace(n) });

const bus = startAccessibilityBus();
try {
  await withHostSession(program, checks, async (session, { home }) => {
    // The dialog stays open while the helper drives it, so the page's call waits.
    await session.call('POST', '/timeouts', { script: 60000 });
    await session.waitFor('the ports page', 'return document.getElementById("root").dataset.state !== "loading"');
    const state = await session.execute('const root = document.getElementById("root"); return [root.dataset.state, root.textContent];');
    if (state[0] !== 'ready') throw new Error(`the page did not start: ${state[1]}`);
    const file = path.join(home, 'depot.quillabrandt');

    let binding;
    await checks.check('a new save gives a binding with the digest of the text written', async () => {
      const answer = call(session, 'saveNew', 'Depot plan', workspace(1));
      const chooser = await Promise.race([GtkChooser.waitOpen(), answer.then((early) => Promise.reject(new Error(`answered first: ${JSON.stringify(early)}`)))]);
      equal([chooser.last.filter, chooser.last.entry], ['Quillabrandt workspace', 'Depot plan.quillabrandt'], 'filter and default name');
      await chooser.choose(path.join(home, 'depot'));
      binding = await answer;
      equal([binding.kind, binding.name, binding.contentDigest], ['desktop', 'depot.quillabrandt', sha256(workspace(1))], 'binding');
      equal(readFileSync(file, 'utf8'), workspace(1), 'written text');
    });

    await checks.check('a second save through the binding writes in place and moves the digest', async () => {
      if (!binding) throw new Error('nothing was saved');
      const next = await call(session, 'save', binding, workspace(2));
      equal([next.ref, next.name, next.contentDigest], [binding.ref, binding.name, sha256(workspace(2))], 'binding');
      equal(readFileSync(file, 'utf8'), workspace(2), 'second text');
      binding = next;
    });

    await checks.check('a file rewritten by another program is refused with file_changed and its sentence', async () => {
      if (!binding) throw new Error('nothing was saved');
      writeFileSync(file, workspace(99));
      const answer = await call(session, 'save', binding, workspace(3));
      equal(answer.thrown, { name: 'DesktopFileError', code: 'file_changed', message: FILE_CHANGED }, 'answer');
      equal(readFileSync(file, 'utf8'), workspace(99), 'the other program\'s text');
    });

    await checks.check('opening that file returns its text, bound with its digest', async () => {
      const answer = call(session, 'open');
      const chooser = await GtkChooser.waitOpen();
      await chooser.choose(file);
      const opened = await answer;
      equal(
        [opened.name, opened.mediaType, opened.text, opened.binding?.kind, opened.binding?.contentDigest],
        ['depot.quillabrandt', 'application/json', workspace(99), 'desktop', sha256(workspace(99))],
        'opened',
      );
    });

    await checks.check('two commits answer revisions 1 and 2; the read answers revision 2 with its envelope', async () => {
      equal(await call(session, 'commit', draft(1), null), 1, 'first');
      equal(await call(session, 'commit', draft(2), 1), 2, 'second');
      equal(await call(session, 'read'), { ...draft(2), revision: 2 }, 'read');
    });

    await checks.check('a file named a\\b.quillabrandt opens and commits; the host stores a_b.quillabrandt', async () => {
      const odd = path.join(home, 'a\\b.quillabrandt');
      writeFileSync(odd, workspace(5));
      const answer = call(session, 'open');
      const chooser = await GtkChooser.waitOpen();
      await chooser.choose(odd);
      const opened = await answer;
      equal([opened.name, opened.text], ['a\\b.quillabrandt', workspace(5)], 'opened');
      equal(await call(session, 'commit', draft(5, opened.name), 2), 3, 'commit');
      const read = await call(session, 'read');
      equal([read.revision, read.fileName, read.envelope], [3, 'a_b.quillabrandt', workspace(5)], 'stored');
    });
  });
} finally {
  bus.stop();
}
checks.finish();
