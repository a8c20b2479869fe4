// Files the cargo table suites pick (Chromium and the real host), and the
// rows the page must read from them.
import ExcelJS from 'exceljs';
import { deflateRawSync } from 'node:zlib';

// The host's release policy (native/src/config/security_policy.cpp), as the page gets it.
export const RELEASE_POLICY =
  "default-src 'self'; base-uri 'none'; object-src 'none'; frame-ancestors 'none'; script-src 'self' 'wasm-unsafe-eval'; " +
  "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; " +
  "worker-src 'self' blob:; frame-src 'self' blob:; form-action 'none'";

/** The lazily loaded chunk of the spreadsheet reader, by its file name. */
export const isReaderScript = (name) => /^exceljs\.bare\.min-.*\.js$/.test(name);

const TABLE = [
  ['name', 'length_cm', 'width_cm', 'height_cm', 'quantity', 'weight_lb', 'note'],
  ['-ROLL', 120, 80, 100, 2, 10, 'fragile'],
  ['Box "A"', 60.5, 40, 40, 10, '', ''],
];

const row = (id, fields) => ({
  id,
  name: '',
  length: 0,
  width: 0,
  height: 0,
  quantity: 1,
  weight: null,
  shape: 'box',
  color: '#000000',
  upright: true,
  stackable: true,
  floorOnly: false,
  note: '',
  maxTopLoad: null,
  unloadOrder: 0,
  ...fields,
});

/** What the page answers for either file. */
export const expectedRows = [
  row('row-1', { name: '-ROLL', length: 120, width: 80, height: 100, quantity: 2, weight: 4.5359237, note: 'fragile' }),
  row('row-2', { name: 'Box "A"', length: 60.5, width: 40, height: 40, quantity: 10 }),
];

/** JSON text with the keys of every object sorted, to compare records whatever their key order. */
export const sortedJson = (value) =>
  JSON.stringify(value, (_, v) => (v && typeof v === 'object' && !Array.isArray(v) ? Object.fromEntries(Object.entries(v).sort()) : v));

export async function cargoWorkbook() {
  const book = new ExcelJS.Workbook();
  book.addWorksheet('Cargo').addRows(TABLE);
  return Buffer.from(await book.xlsx.writeBuffer());
}

export function cargoCsv() {
  const cell = (value) => `"${String(value).replaceAll('"', '""')}"`;
  return Buffer.from('\uFEFF' + TABLE.map((line) => line.map(cell).join(';')).join('\r\n'), 'utf8');
}

/** A workbook-sized zip whose one entry inflates to 40 MB of zeros while its directory claims 100 bytes. */
export function bombWorkbook() {
  const data = deflateRawSync(Buffer.alloc(40 << 20), { level: 9 });
  const name = Buffer.from('xl/worksheets/sheet1.xml');
  const local = Buffer.alloc(30);
  local.writeUInt32LE(0x04034b50, 0);
  local.writeUInt16LE(20, 4);
  local.writeUInt16LE(8, 8);
  local.writeUInt32LE(data.length, 18);
  local.writeUInt32LE(100, 22);
  local.writeUInt16LE(name.length, 26);
  const central = Buffer.alloc(46);
  central.writeUInt32LE(0x02014b50, 0);
  central.writeUInt16LE(8, 10);
  central.writeUInt32LE(data.length, 20);
  central.writeUInt32LE(100, 24);
  central.writeUInt16LE(name.length, 28);
  central.writeUInt32LE(0, 42);
  const directoryAt = local.length + name.length + data.length;
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(1, 8);
  end.writeUInt16LE(1, 10);
  end.writeUInt32LE(central.length + name.length, 12);
  end.writeUInt32LE(directoryAt, 16);
  return Buffer.concat([local, name, data, central, name, end]);
}
