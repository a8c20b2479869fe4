// End-to-end checks of file_export and file_save on the real host: the page
// sends a frame, the real GTK save chooser shows under Xvfb and is driven by
// the chooser helper, and the file written holds exactly the bytes sent.
// A screenshot of the save chooser goes to the output folder.
// Usage: node file-save.e2e.mjs <quillabrandt binary> <output dir>
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { GtkChooser, startAccessibilityBus } from './gtk-chooser.mjs';
import { CheckList, equal, runAsync, withHostSession } from './host-session.mjs';

const [binary, output] = process.argv.slice(2);
const checks = new CheckList('file save e2e');

const pdf = '%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n';
const workspace = (n) =>
  JSON.stringify({ format: 'tessmorvelle-workspace-file', schemaVersion: 1, includesSecrets: false, data: { n, name: 'Склад №2' } });
const sha256 = (text) => createHash('sha256').update(text).digest('hex');

// Builds the frame in the page (length, JSON header, payload) and sends it
// as raw bytes, as the interface's bridge does: ['ok', envelope] or ['refused', message].
function sendFrame(session, command, header, payload) {
  return runAsync(
    session,
    `const head = new TextEncoder().encode(${JSON.stringify(JSON.stringify(header))});
     const body = new TextEncoder().encode(${JSON.stringify(payload)});
     const frame = new Uint8Array(4 + head.length + body.length);
     new DataView(frame.buffer).setUint32(0, head.length, true);
     frame.set(head, 4);
     frame.set(body, 4 + head.length);
     window.__QUILLABRANDT__.invoke(${JSON.stringify(command)}, frame).then(
       (value) => done(['ok', value]), (error) => done(['refused', String(error.message)]));`,
  );
}

const exportHead = (suggestedName) => ({ suggestedName, content: { kind: 'bytes', mediaType: 'application/pdf' } });
const saveNewHead = {
  target: { kind: 'new', suggestedName: 'Depot plan', accept: { description: 'Quillabrandt workspace', extensions: ['.quillabrandt'] } },
  content: { kind: 'text', mediaType: 'application/json' },
};

const bus = startAccessibilityBus();
try {
  await withHostSession(binary, checks, async (session, { home }) => {
    // The dialog stays open while the helper drives it, so the page's call waits.
    await session.call('POST', '/timeouts', { script: 60000 });

    await checks.check('file_export of a PDF: typing plan writes plan.pdf byte for byte', async () => {
      const answer = sendFrame(session, 'file_export', exportHead('Report: Q1'), pdf);
      const chooser = await GtkChooser.waitOpen();
      equal([chooser.last.filter, chooser.last.entry], ['PDF', 'Report_ Q1.pdf'], 'filter and default name');
      await chooser.choose(path.join(home, 'plan'));
      const [how, envelope] = await answer;
      equal([how, envelope.ok, envelope.value?.delivery], ['ok', true, 'durable'], 'answer');
      const { descriptor } = envelope.value;
      equal([descriptor.displayName, descriptor.size, descriptor.digest, descriptor.kind], ['plan.pdf', pdf.length, sha256(pdf), 'pdf'], 'descriptor');
      equal(readFileSync(path.join(home, 'plan.pdf'), 'latin1'), pdf, 'written bytes');
    });

    await checks.check('an existing name brings up the replace question; No writes nothing', async () => {
      const answer = sendFrame(session, 'file_export', exportHead('plan'), pdf.replace('Catalog', 'Katalog'));
      const chooser = await GtkChooser.waitOpen();
      const asked = await chooser.choose(path.join(home, 'plan.pdf'));
      if (!asked.question) throw new Error('no replace question');
      await chooser.answerReplace(false);
      await chooser.cancel();
      equal(await answer, ['ok', { ok: false, cancelled: true }], 'answer');
      equal(readFileSync(path.join(home, 'plan.pdf'), 'latin1'), pdf, 'file left as it was');
    });

    let saved;
    await checks.check('file_save "new" writes the workspace under the typed name with the extension', async () => {
      const answer = sendFrame(session, 'file_save', saveNewHead, workspace(1));
      const chooser = await GtkChooser.waitOpen();
      equal([chooser.last.filter, chooser.last.entry], ['Quillabrandt workspace', 'Depot plan.quillabrandt'], 'filter and default name');
      if (output) GtkChooser.screenshot(path.join(output, 'file-save-chooser.png'));
      await chooser.choose(path.join(home, 'depot'));
      const [how, envelope] = await answer;
      equal([how, envelope.ok, envelope.value?.replaced, envelope.value?.delivery], ['ok', true, false, 'durable'], 'answer');
      saved = envelope.value.descriptor;
      equal([saved.displayName, saved.digest], ['depot.quillabrandt', sha256(workspace(1))], 'descriptor');
      equal(readFileSync(path.join(home, 'depot.quillabrandt'), 'utf8'), workspace(1), 'written text');
    });

    await checks.check('file_save "existing" with the answered digest replaces the text; the old digest is refused', async () => {
      if (!saved) throw new Error('nothing was saved');
      const head = (expectedDigest) => ({
        target: { kind: 'existing', ref: saved.ref, expectedDigest },
        content: { kind: 'text', mediaType: 'application/json' },
      });
      const [how, envelope] = await sendFrame(session, 'file_save', head(saved.digest), workspace(2));
      equal([how, envelope.ok, envelope.value?.replaced, envelope.value?.descriptor.ref], ['ok', true, true, saved.ref], 'answer');
      equal(readFileSync(path.join(home, 'depot.quillabrandt'), 'utf8'), workspace(2), 'second text');
      equal(await sendFrame(session, 'file_save', head(saved.digest), workspace(3)), ['ok', { ok: false, error: { code: 'file_changed' } }], 'stale digest');
      equal(readFileSync(path.join(home, 'depot.quillabrandt'), 'utf8'), workspace(2), 'unchanged');
      if (existsSync(path.join(home, 'depot'))) throw new Error('a file without the extension was written');
    });

    await checks.check('content that is not a PDF is refused before any dialog', async () => {
      equal(await sendFrame(session, 'file_export', exportHead('x'), 'not a pdf'), ['ok', { ok: false, error: { code: 'invalid_request' } }], 'answer');
    });
  });
} finally {
  bus.stop();
}
checks.finish();
