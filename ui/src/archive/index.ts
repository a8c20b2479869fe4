// Checks of zip archives (XLSX workbooks) before a reader opens them.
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
