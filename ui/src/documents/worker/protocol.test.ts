import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { PlanningEngine, Project } from '../../engine';
import { box, project } from '../../engine/projects.fixture';
import { planningEngine } from '../../engine/wasm.fixture';
import { bundledFontFetch, keepSaved, palletProject, readPdf, TINY_PNG } from '../documents.fixture';
import { NO_PALLETS } from '../errors';
import { DocumentsWorker } from '../../workers';
import { exportLoadingInstructions, exportPalletLabels, exportPDF, type InstructionExportOptions, type PlanExportOptions } from '../exports';
import { serveDocumentRequest, type DocumentEnvelope, type DocumentReply, type DocumentWorkerHandle } from './protocol';

vi.setConfig({ testTimeout: 180_000 });

let engine: PlanningEngine;
const fetchFonts = bundledFontFetch();
beforeAll(async () => {
  engine = await planningEngine();
});

/**
 * The session's worker over workers that serve their requests in this thread
 * on the real engine, with what crosses copied as a worker's messages are; it
 * records the replies and how many workers were started and ended.
 */
function sameThreadWorker(fail?: 'error-event') {
  const replies: DocumentReply[] = [];
  let started = 0;
  let ended = 0;
  const create = (): DocumentWorkerHandle => {
    started++;
    let gone = false;
    const handle: DocumentWorkerHandle = {
      onmessage: null,
      onerror: null,
      terminate: () => {
        gone = true;
        ended++;
      },
      postMessage(message: DocumentEnvelope) {
        const { id, request } = structuredClone({ id: message.id, request: message.request });
        if (fail === 'error-event') {
          queueMicrotask(() => handle.onerror?.({ message: 'the module failed to load' } as ErrorEvent));
          return;
        }
        if (request === null) return;
        void serveDocumentRequest(engine, request, (reply, transfer = []) => {
          const data = structuredClone({ ...reply, id }, { transfer });
          replies.push(data);
          if (!gone) handle.onmessage?.(new MessageEvent('message', { data }));
        });
      },
    };
    return handle;
  };
  const worker = new DocumentsWorker({} as WebAssembly.Module, create);
  return { worker, replies, workers: () => ({ started, ended }) };
}

const branding = { companyName: 'Acme', address: 'Riga', vatId: '', contact: '', accentColor: '#336699', footer: 'Acme Ltd · Riga', logoDataUrl: TINY_PNG };
const now = new Date(Date.UTC(2026, 2, 4, 9, 30));

type Export = (subject: Project, options: InstructionExportOptions & PlanExportOptions) => Promise<unknown>;

/** The document's text, page by page, its file name and page count, and the progress it reported. */
async function exported(run: Export, subject: Project, worker?: DocumentsWorker) {
  const kept = keepSaved();
  const progress: [number, number][] = [];
  await run(subject, {
    checks: engine,
    fetch: fetchFonts,
    branding,
    vehicleNames: ['Trailer by its shown name'],
    save: kept.save,
    worker,
    onProgress: (done, total) => progress.push([done, total]),
    now,
    today: now,
  });
  const saved = kept.last();
  return { text: (await readPdf(saved.bytes)).map((page) => page.text), name: saved.name, pages: saved.pages, progress };
}

describe('a document built in the documents worker', () => {
  const cartons = () => project([box('a', 30, 40, { name: 'Carton', note: 'Keep dry' })], { reference: 'W-1', documentSecondaryLanguage: 'de' });
  it.each<[string, Export, () => Project]>([
    ['the loading plan', (subject, options) => exportPDF(subject, engine.packProject(subject), 'fr', options), cartons],
    ['the loader instructions', (subject, options) => exportLoadingInstructions(subject, engine.packProject(subject), 'fr', options), cartons],
    ['the pallet labels', (subject, options) => exportPalletLabels(subject, engine.packProject(subject), 'fr', options), () => palletProject(engine).project],
  ])('%s reads back as the one built on the page, with the same progress, twice from one worker', async (_, run, subject) => {
    const onPage = await exported(run, subject());
    const session = sameThreadWorker();
    session.worker.warm();
    expect(await exported(run, subject(), session.worker)).toEqual(onPage);
    expect(await exported(run, subject(), session.worker)).toEqual(onPage);
    expect(onPage.text.join('\n')).toContain('Acme Ltd · Riga');
    expect(session.workers()).toEqual({ started: 1, ended: 0 });
    // Progress, then one final reply holding the bytes, for each document.
    expect(session.replies.filter((reply) => !('progress' in reply)).map((reply) => ['pdf' in reply, reply.id])).toEqual([
      [true, 1],
      [true, 2],
    ]);
  });

  it('names the vehicle as the page shows it', async () => {
    const subject = cartons();
    const { text } = await exported((s, options) => exportPDF(s, engine.packProject(s), 'en', options), subject, sameThreadWorker().worker);
    expect(text.join('\n')).toContain('Trailer by its shown name');
  });

  it.each([
    ["a document's own failure keeps its message", undefined, NO_PALLETS],
    ['a worker that fails to start gives no message (the menu shows its own)', 'error-event' as const, ''],
  ])('%s; a worker that failed is ended and the next document starts another', async (_, fail, message) => {
    const session = sameThreadWorker(fail);
    const subject = project([box('a', 3)]);
    const labels = () =>
      exportPalletLabels(subject, engine.packProject(subject), 'en', { checks: engine, fetch: fetchFonts, worker: session.worker, save: keepSaved().save });
    await expect(labels()).rejects.toThrow(expect.objectContaining({ message }));
    await expect(labels()).rejects.toThrow(expect.objectContaining({ message }));
    expect(session.workers()).toEqual(fail ? { started: 2, ended: 2 } : { started: 1, ended: 0 });
  });
});
