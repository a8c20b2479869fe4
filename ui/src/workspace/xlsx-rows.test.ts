import * as ExcelJS from 'exceljs/dist/exceljs.bare.min.js';
import { beforeAll, describe, expect, it } from 'vitest';
import type { PlanningEngine } from '../engine';
import { planningEngine } from '../engine/wasm.fixture';
import { deflatedZeros, zipOf } from '../archive/zip.fixture';
import { FileRefusal, importCargoTable, readXlsxRows } from '.';
import { pickedFile } from './files.fixture';

type Reader = typeof ExcelJS;
const reader: Reader = ((ExcelJS as Reader & { default?: Reader }).default ?? ExcelJS) as Reader;

/** A workbook written by the spreadsheet library itself. */
async function workbook(fill: (book: ExcelJS.Workbook) => void): Promise<Uint8Array> {
  const book = new reader.Workbook();
  fill(book);
  return new Uint8Array(await book.xlsx.writeBuffer());
}

const sheetOf = (rows: unknown[][]) => workbook((book) => void book.addWorksheet('Cargo').addRows(rows));

const refusal = (promise: Promise<unknown>) =>
  promise.then(
    () => 'no refusal',
    (error) => (error instanceof FileRefusal ? error.message : Promise.reject(error)),
  );

let engine: PlanningEngine;
beforeAll(async () => {
  engine = await planningEngine();
});

describe('readXlsxRows', () => {
  it('gives the displayed text of each cell, a formatted number and a date among them', async () => {
    const date = new Date(Date.UTC(2026, 2, 4));
    const bytes = await workbook((book) => {
      const sheet = book.addWorksheet('Cargo');
      sheet.addRow(['name', 'weight', 'shipped']);
      sheet.addRow(['Crate', 1234.5, date]);
      sheet.getCell('B2').numFmt = '#,##0.00';
      sheet.getCell('C2').numFmt = 'dd.mm.yyyy';
      book.addWorksheet('Other').addRow(['not read']);
    });
    const read = new reader.Workbook();
    await read.xlsx.load(bytes.slice().buffer);
    const shown = read.worksheets[0]!.getRow(2);
    expect(await readXlsxRows(bytes)).toEqual([
      ['name', 'weight', 'shipped'],
      ['Crate', shown.getCell(2).text, shown.getCell(3).text],
    ]);
    expect(shown.getCell(2).text).toBe('1234.5');
    expect(shown.getCell(3).text).toBe(date.toString());
  });

  it('keeps only rows that hold a value, each as wide as the sheet', async () => {
    const bytes = await workbook((book) => {
      const sheet = book.addWorksheet('Cargo');
      sheet.getCell('A1').value = 'name';
      sheet.getCell('C1').value = 'qty';
      sheet.getCell('A3').value = 'Box';
    });
    expect(await readXlsxRows(bytes)).toEqual([['name', '', 'qty'], ['Box', '', '']]);
  });

  it.each([
    ['501 rows', 501, 1, 'no refusal'],
    ['502 rows', 502, 1, 'Таблица слишком большая (до 500 строк и 100 столбцов)'],
    ['100 columns', 2, 100, 'no refusal'],
    ['101 columns', 2, 101, 'Таблица слишком большая (до 500 строк и 100 столбцов)'],
  ])('takes or refuses %s', async (_, rows, columns, expected) => {
    const bytes = await sheetOf(Array.from({ length: rows }, (_, r) => Array.from({ length: columns }, (_, c) => `${r}:${c}`)));
    expect(await refusal(readXlsxRows(bytes))).toBe(expected);
  });

  it('refuses a workbook without sheets', async () => {
    expect(await refusal(readXlsxRows(await workbook(() => {})))).toBe('В файле Excel нет листов');
  });

  it.each([
    ['a zip whose entries inflate past the cap', () => zipOf([{ name: 'xl/worksheets/sheet1.xml', data: deflatedZeros(30), declaredSize: 30 << 20 }]),
      'Таблица содержит слишком много данных.'],
    ['a zip whose directory lies about sizes', () => zipOf([{ name: 'xl/worksheets/sheet1.xml', data: deflatedZeros(60), declaredSize: 100 }]),
      'Таблица содержит слишком много данных.'],
    ['bytes that are no zip', () => new TextEncoder().encode('name;qty\nA;1'), 'Не удалось прочитать таблицу.'],
    ['a zip that is no workbook (the reader finds no sheets in it)',
      () => zipOf([{ name: 'a.txt', data: new TextEncoder().encode('hi'), method: 0, declaredSize: 2 }]), 'В файле Excel нет листов'],
  ])('refuses %s', async (_, make, expected) => {
    expect(await refusal(readXlsxRows(make()))).toBe(expected);
  });
});

describe('importCargoTable with a workbook', () => {
  it('reads the first sheet into cargo rows', async () => {
    const bytes = await sheetOf([
      ['name', 'length_in', 'width_in', 'height_in', 'qty', 'weight_lb'],
      ['Drum', 10, 20, 30, 4, 10],
    ]);
    const [row] = await importCargoTable(pickedFile('Cargo.XLSX', bytes), engine);
    expect(row).toMatchObject({ name: 'Drum', length: 25.4, width: 50.8, height: 76.2, quantity: 4, weight: 4.5359237 });
  });
});
