// XLSX cargo tables. The spreadsheet reader is loaded on the first read only;
// the workbook's archive passes the zip guard before the reader sees it.
import { guardZip, loadSpreadsheetReader, SPREADSHEET_UNREADABLE, ZipRefusal } from '../archive';
import { msg } from '../i18n';
import { FileRefusal } from './file-refusal';

export const XLSX_NO_SHEETS = msg('В файле Excel нет листов');
export const XLSX_TOO_LARGE = msg('Таблица слишком большая (до 500 строк и 100 столбцов)');
const MAX_ROWS = 501;
const MAX_COLUMNS = 100;

/**
 * The rows of the first worksheet that hold a value, each as the displayed
 * texts of its cells up to the sheet's column count. Throws FileRefusal for
 * an archive the zip guard refuses, a workbook without sheets, or a first
 * sheet of more than 501 rows or 100 columns.
 */
export async function readXlsxRows(bytes: Uint8Array): Promise<string[][]> {
  try {
    await guardZip(bytes);
  } catch (error) {
    if (error instanceof ZipRefusal) throw new FileRefusal(error.message, { cause: error });
    throw error;
  }
  const { Workbook } = await loadSpreadsheetReader();
  const workbook = new Workbook();
  try {
    // The reader takes the bytes as its own buffer type; a copy keeps the caller's intact.
    await workbook.xlsx.load(bytes.slice().buffer as ArrayBuffer);
  } catch (error) {
    throw new FileRefusal(SPREADSHEET_UNREADABLE, { cause: error });
  }
  const sheet = workbook.worksheets[0];
  if (sheet === undefined) throw new FileRefusal(XLSX_NO_SHEETS);
  const columns = sheet.columnCount;
  if (sheet.rowCount > MAX_ROWS || columns > MAX_COLUMNS) throw new FileRefusal(XLSX_TOO_LARGE);
  const rows: string[][] = [];
  sheet.eachRow((row) => {
    const cells: string[] = [];
    for (let column = 1; column <= columns; column++) cells.push(row.getCell(column).text);
    rows.push(cells);
  });
  return rows;
}
