// The spreadsheet reader, loaded on the first read only: it is large. Every
// caller passes a workbook's archive through the zip guard before this reader
// sees it.
import type * as ExcelJS from 'exceljs';

export type SpreadsheetReader = typeof ExcelJS;
let reader: Promise<SpreadsheetReader> | undefined;

/** The reader's bare build: its full build evaluates code, which the page's policy refuses. */
export function loadSpreadsheetReader(): Promise<SpreadsheetReader> {
  reader ??= import('exceljs/dist/exceljs.bare.min.js').then((loaded) => {
    const module = loaded as SpreadsheetReader & { readonly default?: SpreadsheetReader };
    return module.default ?? module;
  });
  return reader;
}
