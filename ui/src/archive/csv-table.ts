// Tables as CSV, read by hand (cargo tables and documents for the AI import):
// spreadsheet programs write either separator and quote freely, and the rules
// below are the ones our own export and template follow.
import { msg } from '../i18n';

export const CSV_UNCLOSED_QUOTE = msg('CSV: незакрытая кавычка');

/** A table the CSV reader refused; the message is the source text. */
export class CsvRefusal extends Error {
  override readonly name = 'CsvRefusal';
}

const isBlankRow = (cells: readonly string[]) => cells.every((cell) => cell.trim() === '');

/** The separator of a table: ";" when its first line holds more semicolons than commas, else ",". */
function separatorOf(text: string): ';' | ',' {
  const end = text.indexOf('\n');
  let line = end < 0 ? text : text.slice(0, end);
  if (line.endsWith('\r')) line = line.slice(0, -1);
  let semicolons = 0;
  let commas = 0;
  for (const char of line) {
    if (char === ';') semicolons++;
    else if (char === ',') commas++;
  }
  return semicolons > commas ? ';' : ',';
}

/**
 * Rows of cell texts. A double quote toggles quoting wherever it stands (also
 * in the middle of a cell); inside quotes two double quotes give one. CR, LF
 * and CRLF end a row; rows of blank cells are dropped. Throws CsvRefusal
 * (CSV_UNCLOSED_QUOTE) when a quote is still open at the end.
 */
export function readCsvRows(source: string): string[][] {
  const text = source.startsWith('\uFEFF') ? source.slice(1) : source;
  const separator = separatorOf(text);
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = '';
  let quoted = false;
  const endRow = () => {
    row.push(cell);
    cell = '';
    if (!isBlankRow(row)) rows.push(row);
    row = [];
  };
  // Plain characters are copied in runs: one at a time is slow on large cells.
  let run = 0;
  for (let i = 0; i < text.length; i++) {
    const char = text[i]!;
    const special = char === '"' || (!quoted && (char === separator || char === '\n' || char === '\r'));
    if (!special) continue;
    cell += text.slice(run, i);
    run = i + 1;
    if (char === '"') {
      if (quoted && text[i + 1] === '"') {
        cell += '"';
        i++;
        run = i + 1;
      } else {
        quoted = !quoted;
      }
    } else if (char === separator) {
      row.push(cell);
      cell = '';
    } else {
      if (char === '\r' && text[i + 1] === '\n') run = ++i + 1;
      endRow();
    }
  }
  if (quoted) throw new CsvRefusal(CSV_UNCLOSED_QUOTE);
  cell += text.slice(run);
  endRow();
  return rows;
}
