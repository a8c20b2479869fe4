import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { PlanningEngine, Project } from '../../engine';
import { box, project } from '../../engine/projects.fixture';
import { planningEngine } from '../../engine/wasm.fixture';
import { bundledFontFetch, keepSaved, palletProject, readPdf, TINY_PNG } from '../documents.fixture';
import { NO_PALLETS } from '../errors';
import { exportLoadingInstructions, exportPalletLabels, exportPDF, type DocumentWorkerStart, type InstructionExportOptions, type PlanExportOptions } from '../exports';
import { serveDocumentRequest, type DocumentEnvelope, type DocumentReply, type DocumentWorkerHandle } from './protocol';

vi.setConfig({ testTimeout: 180_000 });

let engine: PlanningEngine;
const fetchFonts = bundledFontFetch();
beforeAll(async () => {
  engine = await planningEngine();
});

/**
 * A worker that serves its request in this thread on the real engine, with
 * what crosses copied as a worker's messages are; it records the replies and
 * whether it was ended.
 */
function sameThreadWorker(fail?: 'error-event') {
  const replies: DocumentReply[] = [];
  let ended = false;
  const create = (): DocumentWorkerHandle => {
    const handle: DocumentWorkerHandle = {
      onmessage: null,
      onerror: null,
      terminate: () => {
        ended = true;
      },
      postMessage(message: DocumentEnvelope) {
        const { request } = structuredClone({ request: message.request });
        if (fail === 'error-event') {
          queueMicrotask(() => handle.onerror?.({ message: 'the module failed to load' } as ErrorEvent));
          return;
        }
        void serveDocumentRequest(engine, request, (reply, transfer = []) => {
          const data = structuredClone(reply, { transfer });
          replies.push(data);
          if (!ended) handle.onmessage?.(new MessageEvent('message', { data }));
        });
      },
    };
    return handle;
  };
  const start: DocumentWorkerStart = { module: {} as WebAssembly.Module, create };
  return { start, replies, ended: () => ended };
}

const branding = { companyName: 'Acme', address: 'Riga', vatId: '', contact: '', accentColor: '#336699', footer: 'Acme Ltd · Riga', logoDataUrl: TINY_PNG };
const now = new Date(Date.UTC(2026, 2, 4, 9, 30));

type Export = (subject: Project, options: InstructionExportOptions & PlanExportOptions) => Promise<unknown>;

/** The document's text, page by page, its file name and page count, and the progress it reported. */
async function exported(run: Export, subject: Project, worker?: DocumentWorkerStart) {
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
  ])('%s reads back as the one built on the page, with the same progress, and the worker is ended', async (_, run, subject) => {
    const onPage = await exported(run, subject());
    const worker = sameThreadWorker();
    const inWorker = await exported(run, subject(), worker.start);
    expect(inWorker).toEqual(onPage);
    expect(onPage.text.join('\n')).toContain('Acme Ltd · Riga');
    expect(worker.ended()).toBe(true);
    // Progress, then one final reply holding the bytes.
    expect(worker.replies.filter((reply) => !('progress' in reply)).map((reply) => 'pdf' in reply)).toEqual([true]);
  });

  it('names the vehicle as the page shows it', async () => {
    const subject = cartons();
    const { text } = await exported((s, options) => exportPDF(s, engine.packProject(s), 'en', options), subject, sameThreadWorker().start);
    expect(text.join('\n')).toContain('Trailer by its shown name');
  });

  it.each([
    ["a document's own failure keeps its message", undefined, NO_PALLETS],
    ['a worker that fails to start gives no message (the menu shows its own)', 'error-event' as const, ''],
  ])('%s', async (_, fail, message) => {
    const worker = sameThreadWorker(fail);
    const subject = project([box('a', 3)]);
    const failure = exportPalletLabels(subject, engine.packProject(subject), 'en', { checks: engine, fetch: fetchFonts, worker: worker.start, save: keepSaved().save });
    await expect(failure).rejects.toThrow(expect.objectContaining({ message }));
    expect(worker.ended()).toBe(true);
  });
});
