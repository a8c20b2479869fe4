// Outside table files read safely: zip archives (XLSX workbooks) checked
// before a reader opens them, the spreadsheet reader loaded on demand, and
// the CSV reader.
export {
  guardZip,
  zipDirectory,
  SPREADSHEET_TOO_MUCH_DATA,
  SPREADSHEET_UNREADABLE,
  WORKBOOK_ZIP_LIMITS,
  ZipRefusal,
  type ZipEntry,
  type ZipLimits,
  type ZipRefusalReason,
} from './zip-guard';
export { loadSpreadsheetReader, type SpreadsheetReader } from './spreadsheet-reader';
export { CSV_UNCLOSED_QUOTE, CsvRefusal, readCsvRows } from './csv-table';
