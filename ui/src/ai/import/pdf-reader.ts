// PDF pages read on the device: each page's text in reading order, and a
// page image where the text is too short to hold a packing list (or where
// the user asked for scans). Loaded on demand: the reader is large.
//
// The reader is the build with its own fallbacks for older engines (the
// desktop host's web view among them). It runs in a worker of its own per
// document, with evaluation of code, system fonts, font faces and forms off,
// and takes its standard fonts and decoders from files bundled with the app.
import { getDocument, PDFWorker, type PDFPageProxy, type RenderTask } from 'pdfjs-dist/legacy/build/pdf.mjs';
import type { TextItem, TextMarkedContent } from 'pdfjs-dist/types/src/display/api';
import { DOCUMENT_IMPORT_LIMITS, ImportDocumentError, type ImportDocument } from './document';
import { IMPORT_TEXTS } from './texts';
import { EXTRACT_TEXTS } from './extract-texts';
import { fitScale, jpegDataUrl, pixels, whiteCanvas } from './page-image';

type Page = ImportDocument['pages'][number];
const LIMITS = DOCUMENT_IMPORT_LIMITS;
/** A page whose text is shorter than this is read from its image. */
const SHORT_TEXT = 30;
/** Rendered pages are never drawn at more than twice their own size. */
const MOST_SCALE = 2;

const fileTable = (files: Record<string, string>) => new Map(Object.entries(files).map(([path, url]) => [path.slice(path.lastIndexOf('/') + 1), url]));
const FONTS = fileTable(
  import.meta.glob('../../../node_modules/pdfjs-dist/standard_fonts/*.{pfb,ttf}', { query: '?url', import: 'default', eager: true }),
);
const DECODERS = fileTable(import.meta.glob('../../../node_modules/pdfjs-dist/wasm/*.wasm', { query: '?url', import: 'default', eager: true }));

/** The reader asks for its data files by name; they are served from the app's own origin. */
class BundledFiles {
  async fetch({ kind, filename }: { kind: string; filename: string }): Promise<Uint8Array> {
    const url = (kind === 'standardFontDataUrl' ? FONTS : kind === 'wasmUrl' ? DECODERS : undefined)?.get(filename);
    if (url === undefined) throw new Error(`no bundled ${kind} file ${filename}`);
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: ${response.status}`);
    return new Uint8Array(await response.arrayBuffer());
  }
}

/**
 * The page's text items, each followed by a line break where it ends a line,
 * else a space. Read from the reader's stream by hand: the reader's own
 * collecting loop iterates the stream, which the desktop host's web view
 * cannot do.
 */
async function pageText(page: PDFPageProxy): Promise<string> {
  const reader = page.streamTextContent().getReader() as ReadableStreamDefaultReader<{ items: readonly (TextItem | TextMarkedContent)[] }>;
  let text = '';
  for (let chunk = await reader.read(); !chunk.done; chunk = await reader.read()) {
    for (const item of chunk.value.items) if ('str' in item) text += item.str + (item.hasEOL ? '\n' : ' ');
  }
  return text.trim();
}

/**
 * The pages of a PDF. Throws ImportDocumentError for too many pages, images
 * or characters and for a file the reader cannot read; stops with the
 * signal's abort, destroying the document and cancelling a running render.
 */
export async function readPdfPages(bytes: Uint8Array, signal: AbortSignal, renderAll: boolean): Promise<Page[]> {
  signal.throwIfAborted();
  const worker = new Worker(new URL('./pdf-worker.ts', import.meta.url), { type: 'module', name: 'pdf-reader' });
  const reader = PDFWorker.create({ port: worker });
  const task = getDocument({
    data: bytes.slice(),
    worker: reader,
    isEvalSupported: false,
    useSystemFonts: false,
    disableFontFace: true,
    enableXfa: false,
    stopAtErrors: true,
    maxImageSize: LIMITS.imagePixels,
    useWorkerFetch: false,
    BinaryDataFactory: BundledFiles,
    verbosity: 0,
  });
  let rendering: RenderTask | null = null;
  const stop = () => {
    rendering?.cancel();
    void task.destroy();
  };
  signal.addEventListener('abort', stop, { once: true });
  try {
    const document = await task.promise;
    if (document.numPages > LIMITS.pages) throw new ImportDocumentError(EXTRACT_TEXTS.splitPdf);
    if (renderAll && document.numPages > LIMITS.images) throw new ImportDocumentError(EXTRACT_TEXTS.splitScan);
    const pages: Page[] = [];
    let characters = 0;
    let images = 0;
    for (let number = 1; number <= document.numPages; number++) {
      signal.throwIfAborted();
      const page = await document.getPage(number);
      const text = await pageText(page);
      characters += text.length;
      if (characters > LIMITS.textCharacters) throw new ImportDocumentError(EXTRACT_TEXTS.tooMuchText);
      if (!renderAll && text.length >= SHORT_TEXT) {
        pages.push({ page: number, text });
        page.cleanup();
        continue;
      }
      images += 1;
      if (images > LIMITS.images) throw new ImportDocumentError(EXTRACT_TEXTS.splitScan);
      const whole = page.getViewport({ scale: 1 });
      const viewport = page.getViewport({ scale: fitScale(whole.width, whole.height, MOST_SCALE) });
      const { canvas } = whiteCanvas(pixels(viewport.width), pixels(viewport.height));
      rendering = page.render({ canvas, viewport });
      await rendering.promise;
      rendering = null;
      signal.throwIfAborted();
      pages.push({ page: number, text, imageDataUrl: jpegDataUrl(canvas) });
      page.cleanup();
    }
    return pages;
  } catch (error) {
    signal.throwIfAborted();
    if (error instanceof ImportDocumentError) throw error;
    throw new ImportDocumentError(IMPORT_TEXTS.documentRefused, { cause: error });
  } finally {
    signal.removeEventListener('abort', stop);
    await task.destroy();
    reader.destroy();
    worker.terminate();
  }
}
