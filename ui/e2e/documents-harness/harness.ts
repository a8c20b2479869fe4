// Test page for documents.e2e.mjs: the plan documents built from the
// interface's own modules, in the documents worker as the planner builds them
// or in the page, with the real engine, the page's canvas rasteriser and the
// desktop bridge of a scripted host.
import { installDesktopPlatform } from '../../src/shell';
import {
  createReportDocument,
  exportLoadingConfirmation,
  exportLoadingInstructions,
  exportPDF,
  exportPalletLabels,
  rasterizeSvg,
  renderPalletDiagram,
  type FinishedPdf,
  type ReportDocument,
} from '../../src/documents';
import { loadPlanningEngine, type CargoItem, type Locale, type Project } from '../../src/engine';
import { createDocumentsWorker, DocumentsWorker } from '../../src/workers';
import { translate } from '../../src/i18n';
// The report fonts as files of this page, for a program that embeds the page
// alone (the interface's /fonts/ are not part of it).
import reportSans from '../../node_modules/.cache/quillabrandt-bundled/fonts/ReportSans.ttf?url';
import reportSansBold from '../../node_modules/.cache/quillabrandt-bundled/fonts/ReportSans-Bold.ttf?url';
import reportChinese from '../../node_modules/.cache/quillabrandt-bundled/fonts/ReportChinese.ttf?url';

const pageFonts: Readonly<Record<string, string>> = {
  '/fonts/ReportSans.ttf': reportSans,
  '/fonts/ReportSans-Bold.ttf': reportSansBold,
  '/fonts/ReportChinese.ttf': reportChinese,
};
const fetchPageFont = (path: string) => fetch(pageFonts[path] ?? path);

function base64(bytes: Uint8Array): string {
  let binary = '';
  for (let at = 0; at < bytes.length; at += 8192) binary += String.fromCharCode(...bytes.subarray(at, at + 8192));
  return btoa(binary);
}

const output = document.querySelector('[data-testid="documents"]') as HTMLElement;

function cartons(name: string, quantity = 12): Project {
  const carton: CargoItem = {
    id: 'carton',
    name: 'Carton',
    length: 40,
    width: 40,
    height: 40,
    quantity,
    weight: 12,
    shape: 'box',
    color: '#e7a35d',
    upright: true,
    stackable: false,
    floorOnly: false,
    note: '',
  };
  return {
    id: 'documents-e2e',
    name,
    reference: 'E2E-7',
    origin: '',
    destination: '',
    updatedAt: '2026-01-01T00:00:00.000Z',
    cargo: [carton],
    equipment: { preset: 'custom', name: 'Trailer', length: 1360, width: 245, height: 270, doorWidth: 245, doorHeight: 270, payload: 24000, count: 1, gap: 0 },
    strategy: 'compact',
  };
}

async function main(): Promise<void> {
  await installDesktopPlatform();
  const { engine, module } = await loadPlanningEngine((key, params) => translate(key, params));
  // Off the page's thread, as the planner's export menu builds them.
  const worker = new DocumentsWorker(module, createDocumentsWorker);
  worker.warm();
  const palletized = (name: string, count = 12) => {
    const source = cartons(name, count);
    const spec = engine.palletPresets()[0]!.spec;
    const random = Uint8Array.from({ length: 16 * count }, (_, i) => i % 256);
    const result = engine.palletize(source, { selectedCargoIds: ['carton'], spec }, random, 'en');
    const project: Project = { ...source, cargo: result.cargo };
    return { project, plan: engine.packProject(project) };
  };
  /** `count` cartons of 60 cm in trailers enough for them, packed. */
  const cartonLoad = (count: number, secondary?: Locale) => {
    const base = cartons('Carton load');
    const trailers = Math.ceil(count / 250);
    const project: Project = {
      ...base,
      reference: 'E2E-INS',
      cargo: [{ ...base.cargo[0]!, id: 'carton', name: 'Carton 60', length: 60, width: 60, height: 60, quantity: count, stackable: true, note: count > 100 ? 'Keep dry' : '' }],
      equipment: { ...base.equipment, count: trailers },
      ...(secondary ? { documentSecondaryLanguage: secondary } : {}),
    };
    return { project, plan: engine.packProject(project) };
  };
  /**
   * `work` timed, with the page's responsiveness meanwhile: the longest wait
   * between the turns of a 10 ms timer that should keep firing.
   */
  const timed = async <T,>(work: () => Promise<T>) => {
    let last = performance.now();
    let longestStall = 0;
    const ticker = setInterval(() => {
      const now = performance.now();
      longestStall = Math.max(longestStall, now - last);
      last = now;
    }, 10);
    const started = performance.now();
    try {
      const value = await work();
      return { value, milliseconds: Math.round(performance.now() - started), longestStall: Math.round(longestStall) };
    } finally {
      clearInterval(ticker);
    }
  };
  Object.assign(window, {
    qb: {
      /** Loader instructions kept as base64 instead of saved, with the progress calls and the page's responsiveness. */
      async instructionsPdf(count: number, secondary?: Locale) {
        const { project, plan } = cartonLoad(count, secondary);
        let kept = '';
        const progress: [number, number][] = [];
        const { value: outcome, milliseconds, longestStall } = await timed(() =>
          exportLoadingInstructions(project, plan, 'en', {
            checks: engine,
            fetch: fetchPageFont,
            worker,
            onProgress: (done, total) => progress.push([done, total]),
            save: async (document, fileName) => {
              kept = base64(await document.save());
              return { status: 'saved', displayName: fileName };
            },
          }),
        );
        return { outcome, pdf: kept, progress, milliseconds, longestStall };
      },
      /**
       * One document of `count` cartons built and kept, not saved: the loading
       * plan or the instructions of a carton load, or the labels of the cartons
       * on pallets. Its time and the longest wait of a 10 ms timer meanwhile.
       */
      async timedDocument(kind: 'plan' | 'instructions' | 'labels', count: number) {
        const { project, plan } = kind === 'labels' ? palletized('Pallet load', count) : cartonLoad(count);
        let pages = 0;
        let bytes = 0;
        const save = async (document: { save(): Promise<Uint8Array>; pageCount: number }, fileName: string) => {
          bytes = (await document.save()).length;
          pages = document.pageCount;
          return { status: 'saved' as const, displayName: fileName };
        };
        const options = { checks: engine, fetch: fetchPageFont, save, worker };
        const { milliseconds, longestStall } = await timed(() =>
          kind === 'plan'
            ? exportPDF(project, plan, 'en', options)
            : kind === 'labels'
              ? exportPalletLabels(project, plan, 'en', options)
              : exportLoadingInstructions(project, plan, 'en', options),
        );
        return { milliseconds, longestStall, pages, bytes };
      },
      /**
       * Where a document's time goes, built on the page: making the document
       * (the writer, the fonts), laying out its pages, embedding the fonts and
       * images (subsetting), and writing the file (compression, objects).
       */
      async documentStages(kind: 'plan' | 'instructions' | 'labels', count: number) {
        const { project, plan } = kind === 'labels' ? palletized('Pallet load', count) : cartonLoad(count);
        let at = performance.now();
        await createReportDocument(project, 'en', '', { fetch: fetchPageFont });
        const stages = { create: performance.now() - at, pages: 0, embed: 0, write: 0 };
        const save = async (document: FinishedPdf, fileName: string) => {
          stages.pages = performance.now() - at;
          at = performance.now();
          await (document as ReportDocument).pdf.flush();
          stages.embed = performance.now() - at;
          at = performance.now();
          await document.save();
          stages.write = performance.now() - at;
          return { status: 'saved' as const, displayName: fileName };
        };
        at = performance.now();
        const options = { checks: engine, fetch: fetchPageFont, save };
        await (kind === 'plan'
          ? exportPDF(project, plan, 'en', options)
          : kind === 'labels'
            ? exportPalletLabels(project, plan, 'en', options)
            : exportLoadingInstructions(project, plan, 'en', options));
        return Object.fromEntries(Object.entries(stages).map(([stage, ms]) => [stage, Math.round(ms)]));
      },
      /** A loading confirmation of a two-event run with one photo, from a fake loading port; kept as base64. */
      async confirmationPdf() {
        const { project, plan } = cartonLoad(3);
        const org = '7c9e6679-7425-40de-944b-e07fc1f90ae7';
        const run = '0f8fad5b-d9cb-469f-a165-70867728950e';
        const photo = '3b241101-e2bb-4255-8caf-4136c566a962';
        // A photo drawn here, as a camera's JPEG would arrive.
        const canvas = document.createElement('canvas');
        canvas.width = 320;
        canvas.height = 240;
        const context = canvas.getContext('2d')!;
        context.fillStyle = '#c04030';
        context.fillRect(0, 0, 320, 240);
        const jpeg = new Uint8Array(await (await new Promise<Blob>((resolve) => canvas.toBlob((b) => resolve(b!), 'image/jpeg', 0.9))).arrayBuffer());
        const mark = (seq: number, state: 'loaded' | 'problem', photoId: string | null) => ({
          id: `event-${seq}`,
          organization_id: org,
          run_id: run,
          seq,
          unit_id: plan.placements[seq - 1]!.unitId,
          state,
          note: seq === 2 ? 'Corner dented' : '',
          photo_id: photoId,
          occurred_at: '2026-03-04T09:00:00Z',
          created_at: '2026-03-04T09:00:04Z',
          created_by: 'user-1',
          clock_skewed: seq === 2,
        });
        const journal = [mark(1, 'loaded', photo), mark(2, 'problem', null)];
        let kept = '';
        const progress: number[] = [];
        const outcome = await exportLoadingConfirmation(
          {
            run: { id: run, organization_id: org, next_seq: 2 },
            revision: { version: 4, digest: 'b'.repeat(64), snapshot: { project, plan } },
            signoff: null,
            photos: [{ id: photo, expires_at: '2099-01-01T00:00:00Z' }],
            readPending: false,
          },
          org,
          'en',
          (done) => progress.push(done),
          {
            checks: engine,
            fetch: fetchPageFont,
            port: {
              readJournal: async () => journal,
              photoAddress: async (id, organization) => `/api/cloud/loading/photos/${id}/content?organizationId=${encodeURIComponent(organization)}`,
              fetchPhoto: async () => new Response(jpeg.slice(), { headers: { 'content-type': 'image/jpeg' } }),
              checkJpeg: (bytes) => bytes[0] === 0xff && bytes[1] === 0xd8,
            },
            save: async (document, fileName) => {
              kept = base64(await document.save());
              return { status: 'saved', displayName: fileName };
            },
          },
        );
        return { outcome, pdf: kept, progress };
      },
      /** Loader instructions with the page's own fonts, saved through the host's export command. */
      saveInstructions(count: number) {
        const { project, plan } = cartonLoad(count);
        return exportLoadingInstructions(project, plan, 'en', { checks: engine, fetch: fetchPageFont, worker });
      },
      /** The pallet's top view through the canvas: the PNG's size as the page decodes it. */
      async rasterizePallet() {
        const { project } = palletized('Pallets');
        const png = await rasterizeSvg(renderPalletDiagram(project.cargo[0]!.pallet!, 'top', engine));
        const image = new Image();
        image.src = png;
        await image.decode();
        return { prefix: png.slice(0, 22), width: image.naturalWidth, height: image.naturalHeight };
      },
      /** The labels of a two-pallet project, saved through the host's export command. */
      exportLabels(language: Locale, name: string) {
        const { project, plan } = palletized(name);
        return exportPalletLabels(project, plan, language, { checks: engine });
      },
      /** The labels built in the page with its own fonts, as base64, kept instead of saved. */
      async labelsPdf(language: Locale, name: string) {
        const { project, plan } = palletized(name);
        let kept = '';
        const outcome = await exportPalletLabels(project, plan, language, {
          checks: engine,
          fetch: fetchPageFont,
          worker,
          save: async (document, fileName) => {
            kept = base64(await document.save());
            return { status: 'saved', displayName: fileName };
          },
        });
        return { outcome, pdf: kept };
      },
      /** The labels with the page's own fonts, saved through the host's export command. */
      saveLabels(language: Locale, name: string) {
        const { project, plan } = palletized(name);
        return exportPalletLabels(project, plan, language, { checks: engine, fetch: fetchPageFont, worker });
      },
      /** The loading plan with the page's own fonts, saved through the host's export command. */
      savePlan(language: Locale, name: string) {
        const { project, plan } = palletized(name);
        return exportPDF(project, plan, language, { checks: engine, fetch: fetchPageFont, worker });
      },
      /** The loading plan of the same project, every diagram through the canvas. */
      exportPlan(language: Locale, name: string) {
        const { project, plan } = palletized(name);
        return exportPDF(project, plan, language, { checks: engine });
      },
    },
  });
  output.dataset.state = 'ready';
}

main().catch((error: unknown) => {
  output.dataset.state = 'failed';
  output.textContent = String(error instanceof Error ? (error.stack ?? error.message) : error);
});
