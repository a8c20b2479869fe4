import * as ExcelJS from 'exceljs/dist/exceljs.bare.min.js';
import { deflateSync } from 'fflate';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deflatedZeros, zipOf } from '../../archive/zip.fixture';
import { PROVIDER_KEY_PREFIX } from '../../shell';
import { EXTRACT_TEXTS, extractDocument, importDocumentName, type ImportFile } from '.';
import { IMPORT_TEXTS } from './texts';

// The spreadsheet reader, watched: a refused archive must never reach it.
const readerLoads = vi.hoisted(() => ({ count: 0 }));
vi.mock('../../archive', async (original) => {
  const real = await original<typeof import('../../archive')>();
  return {
    ...real,
    loadSpreadsheetReader: () => {
      readerLoads.count += 1;
      return real.loadSpreadsheetReader();
    },
  };
});

type Reader = typeof ExcelJS;
const reader: Reader = ((ExcelJS as Reader & { default?: Reader }).default ?? ExcelJS) as Reader;

const encoder = new TextEncoder();
const fileOf = (name: string, content: Uint8Array | string): ImportFile => {
  const bytes = typeof content === 'string' ? encoder.encode(content) : content;
  return { name, size: bytes.length, arrayBuffer: async () => bytes.slice().buffer };
};

const refusal = (promise: Promise<unknown>) =>
  promise.then(
    () => 'no refusal',
    (error: unknown) => (error instanceof Error && error.name === 'ImportDocumentError' ? error.message : Promise.reject(error)),
  );

async function workbook(sheets: readonly { name: string; rows: unknown[][] }[]): Promise<Uint8Array> {
  const book = new reader.Workbook();
  for (const sheet of sheets) book.addWorksheet(sheet.name).addRows(sheet.rows);
  return new Uint8Array(await book.xlsx.writeBuffer());
}

/** A PNG signature and header chunk claiming the given size; no image data follows. */
function pngHeader(width: number, height: number): Uint8Array {
  const bytes = new Uint8Array(33);
  bytes.set([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82]);
  const view = new DataView(bytes.buffer);
  view.setUint32(16, width);
  view.setUint32(20, height);
  bytes.set([8, 6, 0, 0, 0], 24);
  return bytes;
}

beforeEach(() => {
  readerLoads.count = 0;
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe('importDocumentName', () => {
  const key = `${PROVIDER_KEY_PREFIX}v1-0123456789abcdef`;
  it.each([
    ['control characters and slashes become underscores', 'a\u0000b\u001f/c\\d\u007f.pdf', 'a_b__c_d_.pdf'],
    ['key-shaped text is redacted', `list ${key}.pdf`, 'list [redacted].pdf'],
    ['a long name is cut to 160', `${'x'.repeat(200)}.pdf`, 'x'.repeat(160)],
    ['a cut through a surrogate pair drops its half', `${'x'.repeat(159)}😀.pdf`, 'x'.repeat(159)],
    ['an empty name becomes "document"', '', 'document'],
  ])('%s', (_label, name, expected) => {
    expect(importDocumentName(name)).toBe(expected);
  });
});

describe('extractDocument', () => {
  it.each([
    ['an empty file', fileOf('a.txt', ''), EXTRACT_TEXTS.fileSize],
    ['a file past 10 MB', { name: 'a.pdf', size: 10_000_001, arrayBuffer: () => Promise.reject(new Error('read')) }, EXTRACT_TEXTS.fileSize],
    ['an unknown extension', fileOf('list.docx', 'x'), EXTRACT_TEXTS.unsupportedKind],
    ['no extension', fileOf('list', 'x'), EXTRACT_TEXTS.unsupportedKind],
    ['a PDF that does not start like one', fileOf('list.pdf', 'PK\u0003\u0004 not a pdf'), EXTRACT_TEXTS.notPdf],
    ['a text with a NUL character', fileOf('list.txt', 'Pump\u0000'), EXTRACT_TEXTS.notText],
    ['a CSV of 502 rows', fileOf('list.csv', Array.from({ length: 502 }, (_, i) => `row ${i};1`).join('\n')), EXTRACT_TEXTS.sheetTooLarge],
    ['a CSV row of 101 fields', fileOf('list.csv', `name;qty\n${Array(101).fill('1').join(';')}`), EXTRACT_TEXTS.sheetTooLarge],
    ['a CSV with an unclosed quote', fileOf('list.csv', 'name;qty\n"Pump;2'), 'CSV: незакрытая кавычка'],
    ['a blank text', fileOf('list.txt', ' \n\t'), IMPORT_TEXTS.documentRefused],
    ['a text of more than 100,000 characters', fileOf('list.txt', 'x'.repeat(100_001)), IMPORT_TEXTS.documentRefused],
  ])('refuses %s', async (_label, file, message) => {
    expect(await refusal(extractDocument(file))).toBe(message);
  });

  it.each([
    ['a text file as one text page', 'Packing.TXT', 'Pump 120 x 80 x 100 cm, 2 pcs', 'text'],
    ['a CSV of 501 rows and 100 fields as one table page', 'list.csv', [Array(100).fill('h').join(';'), ...Array.from({ length: 500 }, (_, i) => `row ${i};1`)].join('\n'), 'table'],
  ])('reads %s', async (_label, name, text, kind) => {
    expect(await extractDocument(fileOf(name, text))).toEqual({ name, kind, pages: [{ page: 1, text }] });
  });

  it('refuses an image whose header claims 20,000 × 20,000 pixels before decoding it', async () => {
    const decode = vi.fn(() => Promise.reject(new Error('decoded')));
    vi.stubGlobal('createImageBitmap', decode);
    expect(await refusal(extractDocument(fileOf('scan.png', pngHeader(20_000, 20_000))))).toBe(EXTRACT_TEXTS.imageTooLarge);
    // Within the side limit but past the pixel limit.
    expect(await refusal(extractDocument(fileOf('scan.png', pngHeader(8000, 6000))))).toBe(EXTRACT_TEXTS.imageTooLarge);
    // The type comes from the first byte, not the name: a PNG header read as WebP has no size.
    expect(await refusal(extractDocument(fileOf('scan.webp', pngHeader(100, 100).subarray(1))))).toBe(EXTRACT_TEXTS.imageTooLarge);
    expect(decode).not.toHaveBeenCalled();
  });

  it('stops with the abort when the caller gives up while the file is read', async () => {
    const controller = new AbortController();
    const file: ImportFile = {
      name: 'list.txt',
      size: 4,
      arrayBuffer: async () => {
        controller.abort();
        return encoder.encode('Pump').buffer;
      },
    };
    await expect(extractDocument(file, controller.signal)).rejects.toMatchObject({ name: 'AbortError' });
  });
});

describe('extractDocument with a workbook', () => {
  const sheetEntry = (size: number, extra = {}) => ({ name: 'xl/worksheets/sheet1.xml', data: deflateSync(encoder.encode('<x/>')), declaredSize: size, ...extra });

  it.each([
    ['an archive declaring 30,000,000 bytes', () => zipOf([sheetEntry(30_000_000)]), 'Таблица содержит слишком много данных.'],
    ['an encrypted entry', () => zipOf([sheetEntry(4, { flags: 1 })]), 'Не удалось прочитать таблицу.'],
    ['a bomb whose declared sizes are small', () => zipOf([{ name: 'xl/worksheets/sheet1.xml', data: deflatedZeros(40), declaredSize: 1000 }]), 'Таблица содержит слишком много данных.'],
    ['bytes that are no archive', () => encoder.encode('not a workbook at all, just text'), 'Не удалось прочитать таблицу.'],
  ])('refuses %s before the spreadsheet reader is loaded', async (_label, make, message) => {
    expect(await refusal(extractDocument(fileOf('list.xlsx', make())))).toBe(message);
    expect(readerLoads.count).toBe(0);
  });

  it('reads every sheet as one page: its name, then its rows of tab-joined cell texts', async () => {
    const bytes = await workbook([
      { name: 'Cargo', rows: [['name', 'length'], ['Pump', 120], ['Crate', 60.5]] },
      { name: 'Notes', rows: [['fragile']] },
    ]);
    expect(await extractDocument(fileOf('list.xlsx', bytes))).toEqual({
      name: 'list.xlsx',
      kind: 'table',
      pages: [
        { page: 1, text: 'Cargo\nname\tlength\nPump\t120\nCrate\t60.5' },
        { page: 2, text: 'Notes\nfragile' },
      ],
    });
    expect(readerLoads.count).toBe(1);
  });

  it.each([
    ['21 sheets', () => workbook(Array.from({ length: 21 }, (_, i) => ({ name: `S${i}`, rows: [['x']] }))), EXTRACT_TEXTS.tooManySheets],
    ['a sheet of 502 rows', () => workbook([{ name: 'Cargo', rows: Array.from({ length: 502 }, (_, i) => [`row ${i}`]) }]), EXTRACT_TEXTS.sheetTooLarge],
    ['a sheet of 101 columns', () => workbook([{ name: 'Cargo', rows: [Array(101).fill('x')] }]), EXTRACT_TEXTS.sheetTooLarge],
  ])('refuses %s', async (_label, make, message) => {
    expect(await refusal(extractDocument(fileOf('list.xlsx', await make())))).toBe(message);
  });
});
