// Test page for import-extract.e2e.mjs (Chromium): documents are read with
// the interface's own extraction under the release policy, and each answer
// is summed up for the suite: the page texts, and of every page image its
// size and the colour of two of its pixels.
// The schema library's mode is set first, as in the main module.
import '../../src/shell';
import { extractDocument } from '../../src/ai/import';

interface PageSummary {
  readonly page: number;
  readonly text: string;
  readonly image: { width: number; height: number; corner: number[]; centre: number[]; length: number } | null;
}
type Answer =
  | { state: 'document'; name: string; kind: string; pages: PageSummary[] }
  | { state: 'refused'; message: string; cause?: string }
  | { state: 'aborted'; message: string };

const fromBase64 = (text: string) => Uint8Array.from(atob(text), (char) => char.charCodeAt(0));

async function imageSummary(url: string): Promise<PageSummary['image']> {
  // Decoded from the text: the policy lets no data address be fetched.
  const bitmap = await createImageBitmap(new Blob([fromBase64(url.slice(url.indexOf(',') + 1))], { type: 'image/jpeg' }));
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const context = canvas.getContext('2d')!;
  context.drawImage(bitmap, 0, 0);
  const pixel = (x: number, y: number) => [...context.getImageData(x, y, 1, 1).data.subarray(0, 3)];
  return {
    width: bitmap.width,
    height: bitmap.height,
    corner: pixel(0, 0),
    centre: pixel(Math.floor(bitmap.width / 2), Math.floor(bitmap.height / 2)),
    length: url.length,
  };
}

async function extract(name: string, base64: string, scans: boolean, signal?: AbortSignal): Promise<Answer> {
  try {
    const document = await extractDocument(new File([fromBase64(base64)], name), signal, { renderAllPDFPages: scans });
    const pages = await Promise.all(
      document.pages.map(async (page) => ({
        page: page.page,
        text: page.text,
        image: page.imageDataUrl === undefined ? null : await imageSummary(page.imageDataUrl),
      })),
    );
    return { state: 'document', name: document.name, kind: document.kind, pages };
  } catch (error) {
    const message = error instanceof Error ? `${error.name}: ${error.message}` : String(error);
    if (error instanceof Error && (error.name === 'AbortError' || error.name === 'TimeoutError')) return { state: 'aborted', message };
    if (error instanceof Error && error.name === 'ImportDocumentError') {
      // What the reader said, where it failed: the refusal itself names no reader.
      return error.cause === undefined ? { state: 'refused', message: error.message } : { state: 'refused', message: error.message, cause: String(error.cause) };
    }
    throw new Error(`unexpected: ${message}`, { cause: error });
  }
}

/** An image drawn on a canvas here: a filled square in the middle of a clear (or filled) field. */
async function canvasImage(type: string, width: number, height: number, background: string | null): Promise<string> {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d')!;
  if (background !== null) {
    context.fillStyle = background;
    context.fillRect(0, 0, width, height);
  }
  context.fillStyle = '#ff0000';
  context.fillRect(width / 4, height / 4, width / 2, height / 2);
  const blob = await new Promise<Blob>((resolve) => canvas.toBlob((made) => resolve(made!), type, 0.9));
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let binary = '';
  for (let i = 0; i < bytes.length; i += 8192) binary += String.fromCharCode(...bytes.subarray(i, i + 8192));
  return btoa(binary);
}

/** The same, given up the moment the PDF reader's worker is fetched. */
function extractGivenUpAtWorker(name: string, base64: string, scans: boolean): Promise<Answer> {
  const controller = new AbortController();
  const observer = new PerformanceObserver((entries) => {
    if (entries.getEntries().some((entry) => /\/pdf-worker-[^/]*\.js$/.test(entry.name))) controller.abort();
  });
  observer.observe({ type: 'resource' });
  return extract(name, base64, scans, controller.signal).finally(() => observer.disconnect());
}

const harness = window as unknown as Record<string, unknown>;
harness.extract = extract;
harness.extractGivenUpAtWorker = extractGivenUpAtWorker;
harness.canvasImage = canvasImage;
/** The files the page has loaded so far (scripts, workers, fonts), by their names. */
harness.loadedFiles = () => performance.getEntriesByType('resource').map((entry) => entry.name.split('/').pop() ?? '');
document.getElementById('ready')!.dataset.state = 'ready';
