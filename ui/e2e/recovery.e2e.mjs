// End-to-end checks of the recovery store on the real host: a copy committed
// from the page survives the program being killed; a second program on the
// same data folder is locked out; an unreadable copy leaves through the GTK
// save chooser byte for byte.
// Usage: node recovery.e2e.mjs <quillabrandt binary> <output dir>
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { GtkChooser, startAccessibilityBus } from './gtk-chooser.mjs';
import { waitUntil } from './host-window.mjs';
import { alive, CheckList, equal, programOf, runAsync, withHostSession } from './host-session.mjs';

const [binary, output] = process.argv.slice(2);
const checks = new CheckList('recovery e2e');

const envelope = (n) =>
  JSON.stringify({ format: 'tessmorvelle-workspace-file', schemaVersion: 1, includesSecrets: false, data: { n, name: 'Склад №2' } });
const recoveryFolder = (home) => path.join(home, 'data', 'com.quillabrandt.desktop', 'recovery');

function commit(session, expectedRevision, text) {
  const header = { record: { fileName: 'Depot.quillabrandt', savedAt: '2026-01-31T08:15:00.000Z' } };
  if (expectedRevision !== undefined) header.expectedRevision = expectedRevision;
  return runAsync(
    session,
    `const head = new TextEncoder().encode(${JSON.stringify(JSON.stringify(header))});
     const body = new TextEncoder().encode(${JSON.stringify(text)});
     const frame = new Uint8Array(4 + head.length + body.length);
     new DataView(frame.buffer).setUint32(0, head.length, true);
     frame.set(head, 4);
     frame.set(body, 4 + head.length);
     window.__QUILLABRANDT__.invoke('recovery_commit', frame).then((v) => done(['ok', v]), (e) => done(['refused', String(e.message)]));`,
  );
}

// Answers come wrapped: WebDriver would take a bare object with an `error`
// member for its own failure.
// [head, payload text] of recovery_read, split in the page.
function read(session) {
  return runAsync(
    session,
    `window.__QUILLABRANDT__.invoke('recovery_read', {}).then((frame) => {
       const length = new DataView(frame.buffer, frame.byteOffset, 4).getUint32(0, true);
       done([JSON.parse(new TextDecoder().decode(frame.subarray(4, 4 + length))),
             new TextDecoder('utf-8', { fatal: true }).decode(frame.subarray(4 + length))]);
     }, (error) => done(['refused', String(error.message)]));`,
  );
}

const bus = startAccessibilityBus();
let home;
try {
  await withHostSession(binary, checks, async (session, started) => {
    home = started.home;
    await checks.check('commits from the page answer revisions 1 and 2', async () => {
      equal(await commit(session, undefined, envelope(1)), ['ok', { ok: true, value: { revision: 1 } }], 'first');
      equal(await commit(session, 1, envelope(2)), ['ok', { ok: true, value: { revision: 2 } }], 'second');
      equal(
        await commit(session, 1, envelope(3)),
        ['ok', { ok: false, error: { code: 'recovery_conflict', detail: { currentRevision: 2 } } }],
        'stale',
      );
    });

    await withHostSession(
      binary,
      checks,
      async (second) => {
        await checks.check('a second program on the same data folder reads "locked"', async () => {
          const [head, payload] = await read(second);
          equal(head, { status: 'locked', record: null, previous: null, error: { code: 'recovery_locked' }, original: false }, 'head');
          equal(payload, '', 'payload');
        });
      },
      [],
      { home, runtime: 'run-second' },
    );

    await checks.check('kill -9 of the program', async () => {
      const pid = programOf(home, 'run');
      if (!pid) throw new Error('the program was not found');
      process.kill(pid, 'SIGKILL');
      await waitUntil('the program to end', () => !alive(pid));
    });
  });

  await withHostSession(
    binary,
    checks,
    async (session) => {
      // The dialog stays open while the helper drives it, so the page's call waits.
      await session.call('POST', '/timeouts', { script: 60000 });
      await checks.check('started again on the same data folder, the read is "ready" with revision 2 and its bytes', async () => {
        const [head, payload] = await read(session);
        equal(
          head,
          {
            status: 'ready',
            record: { revision: 2, fileName: 'Depot.quillabrandt', savedDigest: null, savedAt: '2026-01-31T08:15:00.000Z' },
            previous: { revision: 1, savedAt: '2026-01-31T08:15:00.000Z' },
            original: false,
          },
          'head',
        );
        equal(payload, envelope(2), 'envelope');
      });

      await checks.check('an unreadable copy is exported through the chooser byte for byte', async () => {
        const folder = recoveryFolder(home);
        const torn = readFileSync(path.join(folder, 'slot-b.qvlr')).subarray(0, 100);
        writeFileSync(path.join(folder, 'slot-a.qvlr'), torn);
        writeFileSync(path.join(folder, 'slot-b.qvlr'), 'torn too');
        const [head] = await read(session);
        equal([head.status, head.original, head.originalBytes], ['corrupt', true, torn.length], 'corrupt head');
        const answer = runAsync(
          session,
          `window.__QUILLABRANDT__.invoke('recovery_export_original', { input: { suggestedName: 'Depot copy' } })
             .then((v) => done(['ok', v]), (e) => done(['refused', String(e.message)]));`,
        );
        const chooser = await GtkChooser.waitOpen();
        equal([chooser.last.filter, chooser.last.entry], ['Quillabrandt recovery copy', 'Depot copy.qvlr'], 'filter and default name');
        if (output) GtkChooser.screenshot(path.join(output, 'recovery-export-chooser.png'));
        await chooser.choose(path.join(home, 'saved-copy'));
        const [, envelopeAnswer] = await answer;
        equal([envelopeAnswer.ok, envelopeAnswer.value?.delivery, envelopeAnswer.value?.descriptor.displayName], [true, 'durable', 'saved-copy.qvlr'], 'answer');
        if (!readFileSync(path.join(home, 'saved-copy.qvlr')).equals(torn)) throw new Error('the exported copy differs');
      });
    },
    [],
    { home },
  );
} finally {
  bus.stop();
}
checks.finish();
