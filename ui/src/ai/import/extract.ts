// A document read on the device into the bounded text-and-image form, before
// anything is sent. Every size is checked before the bytes are decoded, and
// the large readers (PDF, spreadsheet) load only when a file needs them.
import { CSV_UNCLOSED_QUOTE, CsvRefusal, guardZip, loadSpreadsheetReader, readCsvRows, SPREADSHEET_UNREADABLE, ZipRefusal } from '../../archive';
import { sniffImageSize } from '../../shell';
import { withDeadline } from '../dialogue';
import { redactSecrets } from '../secrets';
import { checkedDocument, DOCUMENT_IMPORT_LIMITS, ImportDocumentError, type ImportDocument } from './document';
import { EXTRACT_TEXTS } from './extract-texts';
import { fitScale, jpegDataUrl, whiteCanvas } from './page-image';

const LIMITS = DOCUMENT_IMPORT_LIMITS;
export const EXTRACT_TIMEOUT_MS = 45_000;
/** The largest side an image header may claim before it is refused unread. */
const HEADER_SIDE = 16_384;
/** A header row and the planner's largest cargo list. */
const TABLE_ROWS = 501;
const TABLE_COLUMNS = 100;
const NAME_LENGTH = 160;

/** A picked file; a browser `File` is one. */
export interface ImportFile {
  readonly name: string;
  readonly size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export interface ExtractOptions {
  /** Render every PDF page as a scan, whatever text it holds. */
  readonly renderAllPDFPages?: boolean;
}

type Page = ImportDocument['pages'][number];
type Kind = ImportDocument['kind'];

const refuse = (text: string, cause?: unknown): never => {
  throw new ImportDocumentError(text, cause === undefined ? undefined : { cause });
};

/** The file name as the document's name: no control characters or slashes, no key-shaped text, at most 160 units. */
export function importDocumentName(fileName: string): string {
  let name = redactSecrets(fileName.replace(/[\u0000-\u001f\u007f-\u009f/\\]/g, '_'), '').slice(0, NAME_LENGTH);
  // A cut through a surrogate pair would leave half a character.
  if (/[\ud800-\udbff]$/.test(name)) name = name.slice(0, -1);
  return name === '' ? 'document' : name;
}

/** The whole file as text; a NUL character means it is not one. */
function textOf(bytes: Uint8Array): string {
  const text = new TextDecoder('utf-8').decode(bytes);
  if (text.includes('\u0000')) refuse(EXTRACT_TEXTS.notText);
  return text;
}

/** A CSV is read only to check it is a table of the size a cargo list can have. */
function checkCsv(text: string): void {
  let rows: string[][];
  try {
    rows = readCsvRows(text);
  } catch (error) {
    if (error instanceof CsvRefusal) refuse(CSV_UNCLOSED_QUOTE, error);
    throw error;
  }
  if (rows.length > TABLE_ROWS || rows.some((row) => row.length > TABLE_COLUMNS)) refuse(EXTRACT_TEXTS.sheetTooLarge);
}

async function readImage(bytes: Uint8Array, signal: AbortSignal): Promise<Page[]> {
  const type = bytes[0] === 137 ? 'image/png' : bytes[0] === 255 ? 'image/jpeg' : 'image/webp';
  const size = sniffImageSize(bytes, type, HEADER_SIDE);
  if (size === null || size.width * size.height > LIMITS.imagePixels) refuse(EXTRACT_TEXTS.imageTooLarge);
  const { width, height } = size!;
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes as Uint8Array<ArrayBuffer>], { type }), { imageOrientation: 'from-image' });
  } catch (error) {
    signal.throwIfAborted();
    return refuse(EXTRACT_TEXTS.imageUnreadable, error);
  }
  try {
    signal.throwIfAborted();
    // The decoded image must be the one the header described (turned, at most).
    const same = bitmap.width === width && bitmap.height === height;
    const turned = bitmap.width === height && bitmap.height === width;
    if (!same && !turned) refuse(EXTRACT_TEXTS.imageTooLarge);
    const scale = fitScale(bitmap.width, bitmap.height, 1);
    const drawnWidth = Math.max(1, Math.round(bitmap.width * scale));
    const drawnHeight = Math.max(1, Math.round(bitmap.height * scale));
    const { canvas, context } = whiteCanvas(drawnWidth, drawnHeight);
    context.drawImage(bitmap, 0, 0, drawnWidth, drawnHeight);
    return [{ page: 1, text: '', imageDataUrl: jpegDataUrl(canvas) }];
  } finally {
    bitmap.close();
  }
}

async function readWorkbook(bytes: Uint8Array, signal: AbortSignal): Promise<Page[]> {
  // The directory and the real inflated size are checked before the reader sees the archive.
  try {
    await guardZip(bytes);
  } catch (error) {
    if (error instanceof ZipRefusal) refuse(error.message, error);
    throw error;
  }
  const { Workbook } = await loadSpreadsheetReader();
  signal.throwIfAborted();
  const workbook = new Workbook();
  try {
    // The reader takes the bytes as its own buffer; a copy keeps the caller's intact.
    await workbook.xlsx.load(bytes.slice().buffer as ArrayBuffer);
  } catch (error) {
    signal.throwIfAborted();
    refuse(SPREADSHEET_UNREADABLE, error);
  }
  signal.throwIfAborted();
  const sheets = workbook.worksheets;
  if (sheets.length < 1 || sheets.length > LIMITS.pages) refuse(EXTRACT_TEXTS.tooManySheets);
  return sheets.map((sheet, index) => {
    if (sheet.rowCount > TABLE_ROWS || sheet.columnCount > TABLE_COLUMNS) refuse(EXTRACT_TEXTS.sheetTooLarge);
    const rows: string[] = [];
    sheet.eachRow((row) => {
      const cells: string[] = [];
      for (let column = 1; column <= row.cellCount; column++) cells.push(row.getCell(column).text);
      rows.push(cells.join('\t'));
    });
    return { page: index + 1, text: `${sheet.name}\n${rows.join('\n')}` };
  });
}

async function readPdf(bytes: Uint8Array, signal: AbortSignal, renderAll: boolean): Promise<Page[]> {
  if (bytes.length < 5 || new TextDecoder('latin1').decode(bytes.subarray(0, 5)) !== '%PDF-') refuse(EXTRACT_TEXTS.notPdf);
  const { readPdfPages } = await import('./pdf-reader');
  signal.throwIfAborted();
  return readPdfPages(bytes, signal, renderAll);
}

const KINDS: Readonly<Record<string, Kind>> = { pdf: 'pdf', png: 'image', jpg: 'image', jpeg: 'image', webp: 'image', xlsx: 'table', csv: 'table', txt: 'text' };

/**
 * The document a picked file holds, read on the device within 45 s (or until
 * `signal` fires, which stops it with that abort). Throws ImportDocumentError
 * with the reason a file cannot be taken.
 */
export async function extractDocument(file: ImportFile, signal?: AbortSignal, options: ExtractOptions = {}): Promise<ImportDocument> {
  if (file.size < 1 || file.size > LIMITS.fileBytes) refuse(EXTRACT_TEXTS.fileSize);
  const dot = file.name.lastIndexOf('.');
  const extension = dot < 0 ? '' : file.name.slice(dot + 1).toLowerCase();
  const kind = Object.hasOwn(KINDS, extension) ? KINDS[extension]! : refuse(EXTRACT_TEXTS.unsupportedKind);
  const deadline = withDeadline(EXTRACT_TIMEOUT_MS, signal);
  deadline.throwIfAborted();
  const bytes = new Uint8Array(await file.arrayBuffer());
  deadline.throwIfAborted();
  // The size again: a file can change between the pick and the read.
  if (bytes.length < 1 || bytes.length > LIMITS.fileBytes) refuse(EXTRACT_TEXTS.fileSize);
  let pages: Page[];
  if (extension === 'pdf') pages = await readPdf(bytes, deadline, options.renderAllPDFPages === true);
  else if (kind === 'image') pages = await readImage(bytes, deadline);
  else if (extension === 'xlsx') pages = await readWorkbook(bytes, deadline);
  else {
    const text = textOf(bytes);
    if (extension === 'csv') checkCsv(text);
    pages = [{ page: 1, text }];
  }
  deadline.throwIfAborted();
  return checkedDocument({ name: importDocumentName(file.name), kind, pages });
}
