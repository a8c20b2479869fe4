// End-to-end checks of file_open and file_read on the real host: the page
// asks for a workspace file, the real GTK chooser shows under Xvfb and is
// driven by the chooser helper, and what the user chose reads back byte for
// byte; a document named on the command line reads back the same way.
// A screenshot of the chooser goes to the output folder.
// Usage: node file-open.e2e.mjs <quillabrandt binary> <output dir>
import { createHash } from 'node:crypto';
import { mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { GtkChooser, startAccessibilityBus } from './gtk-chooser.mjs';
import { CheckList, equal, invoke, runAsync, withHostSession } from './host-session.mjs';
import { plainWorkspaceFile } from './harness/fake-host.mjs';

const [binary, output] = process.argv.slice(2);
const checks = new CheckList('file open e2e');

// Not ASCII throughout, so a text read that is not UTF-8 would show.
const content = '{"format":"quillabrandt-workspace","version":1,"name":"Склад №2 — Zürich"}\n';
const digest = createHash('sha256').update(content).digest('hex');
const size = Buffer.byteLength(content);

const openWorkspace = {
  input: {
    purpose: 'workspace',
    accept: [{ description: 'Quillabrandt workspace', extensions: ['.quillabrandt', '.json'] }],
    maxBytes: 78643200,
  },
};

// Reads a handle in the page and splits the answer frame there: [header, text].
function readInPage(session, ref, expectedDigest) {
  const input = JSON.stringify({ ref, maxBytes: 78643200, expectedDigest });
  return runAsync(
    session,
    `window.__QUILLABRANDT__.invoke('file_read', { input: ${input} }).then((frame) => {
       const length = new DataView(frame.buffer, frame.byteOffset, 4).getUint32(0, true);
       const header = JSON.parse(new TextDecoder().decode(frame.subarray(4, 4 + length)));
       done([header, new TextDecoder('utf-8', { fatal: true }).decode(frame.subarray(4 + length))]);
     }, (error) => done(['refused', String(error.message)]));`,
  );
}

function checkDescriptor(descriptor, name) {
  equal(
    [descriptor.displayName, descriptor.size, descriptor.digest, descriptor.kind],
    [name, size, digest, 'quillabrandt'],
    'descriptor',
  );
  if (!/^[0-9a-f]{32}$/.test(descriptor.ref)) throw new Error(`ref ${descriptor.ref}`);
  if (typeof descriptor.modifiedAt !== 'string' || !descriptor.modifiedAt.endsWith('Z')) {
    throw new Error(`modifiedAt ${descriptor.modifiedAt}`);
  }
}

async function readsBack(session, descriptor) {
  const [header, text] = await readInPage(session, descriptor.ref, descriptor.digest);
  equal(header, { ok: true, value: { descriptor, encoding: 'utf-8' } }, 'read header');
  equal(text, content, 'content');
}

const bus = startAccessibilityBus();
try {
  await withHostSession(binary, checks, async (session, { home }) => {
    // The dialog stays open while the helper drives it, so the page's call waits.
    await session.call('POST', '/timeouts', { script: 60000 });
    const plan = path.join(home, 'PLAN.QUILLABRANDT');
    writeFileSync(plan, content);
    writeFileSync(path.join(home, 'notes.txt'), 'not a workspace');

    let opened;
    await checks.check('file_open shows the chooser with the workspace filter, listing PLAN.QUILLABRANDT', async () => {
      const answer = invoke(session, 'file_open', openWorkspace);
      const chooser = await GtkChooser.waitOpen();
      equal(chooser.last.filter, 'Quillabrandt workspace', 'filter');
      const listed = await chooser.showHome('PLAN.QUILLABRANDT');
      if (listed.files.includes('notes.txt')) throw new Error(`the filter shows ${JSON.stringify(listed.files)}`);
      if (output) GtkChooser.screenshot(path.join(output, 'file-open-chooser.png'));
      await chooser.choose(plan);
      const [how, envelope] = await answer;
      equal([how, envelope.ok], ['ok', true], 'answer');
      opened = envelope.value;
      checkDescriptor(opened, 'PLAN.QUILLABRANDT');
    });

    await checks.check('file_read with the chosen file\'s digest answers exactly its bytes as text', async () => {
      if (!opened) throw new Error('nothing was opened');
      await readsBack(session, opened);
    });

    await checks.check('Escape in the chooser answers cancelled', async () => {
      const answer = invoke(session, 'file_open', openWorkspace);
      const chooser = await GtkChooser.waitOpen();
      await chooser.cancel();
      equal(await answer, ['ok', { ok: false, cancelled: true }], 'answer');
    });
  });

  // A document named on the command line: announced to the page, whose
  // workspace session reads it through its handle and opens it.
  const folder = mkdtempSync(path.join(os.tmpdir(), 'qb-launch-'));
  const launched = path.join(folder, 'Launched.quillabrandt');
  const projectName = 'Склад №2 — Zürich';
  writeFileSync(launched, plainWorkspaceFile(projectName));
  await withHostSession(
    binary,
    checks,
    async (session) => {
      await checks.check('a document named at start is announced, read through its ref and opened', async () => {
        const shown = await session.waitFor(
          'the opened document',
          `const name = document.querySelector('[data-testid="project-name"]')?.textContent;
           return name === ${JSON.stringify(projectName)} ? name : null;`,
        );
        equal(shown, projectName, 'project of the launched file');
      });
    },
    [launched],
  );
} finally {
  bus.stop();
}
checks.finish();
