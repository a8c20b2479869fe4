// Cargo tables as CSV: the archive area's reader, its refusal given as the
// file refusal the cargo table dialog shows.
import { CsvRefusal, readCsvRows } from '../archive';
import { FileRefusal } from './file-refusal';

export { CSV_UNCLOSED_QUOTE } from '../archive';

/** Rows of cell texts (see `readCsvRows`); throws FileRefusal (CSV_UNCLOSED_QUOTE) when a quote is still open at the end. */
export function parseCsvTable(source: string): string[][] {
  try {
    return readCsvRows(source);
  } catch (error) {
    if (error instanceof CsvRefusal) throw new FileRefusal(error.message, { cause: error });
    throw error;
  }
}
