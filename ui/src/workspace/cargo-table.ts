// Cargo tables (CSV or XLSX) read into cargo rows. The rows are not yet
// validated: the import dialog checks them in a project with the engine,
// which is where non-numeric sizes and quantities are refused.
import type { CargoItem } from '../engine';
import { sourceText } from '../engine';
import { msg } from '../i18n';
import { parseCsvTable } from './csv-table';
import { FileRefusal } from './file-refusal';
import { readXlsxRows } from './xlsx-rows';

export const CARGO_TABLE_MAX_BYTES = 10_000_000;
/** Rows of a table including its header. */
export const CARGO_TABLE_MAX_ROWS = 501;
/** The longest name and note a cargo row takes, as the cargo form does. */
export const CARGO_NAME_MAX_LENGTH = 160;
export const CARGO_NOTE_MAX_LENGTH = 1000;

export const TABLE_TOO_BIG_FILE = msg('Таблица должна быть меньше 10 МБ');
export const TABLE_KIND_UNSUPPORTED = msg('Поддерживаются файлы .xlsx и .csv');
const NO_CARGO = msg('В таблице нет грузов');
const UNIT_CONFLICT = msg('Для одного поля указано несколько столбцов с единицами. Оставьте один столбец.');
const COLUMN_MISSING = msg('Нет столбца {p0}. Скачайте шаблон.');
const TOO_MANY_ROWS = msg('В таблице допускается до 500 строк');
const UNKNOWN_SHAPE = msg('Строка {p0}: неизвестная форма «{p1}»');
const NOT_YES_NO = msg('Ожидалось да/нет, получено «{p0}»');
const UNKNOWN_CYLINDER_KIND = msg('Строка {p0}: тип цилиндра ведро/рулон (bucket/roll)');
const UNKNOWN_ROTATION = msg('Строка {p0}: ротация horizontal/all');
const PARTIAL_MASS_CENTER = msg('Строка {p0}: для центра тяжести нужны все три координаты');
const ROW_TEXT_TOO_LONG = msg('Строка {p0}: название — до 160 символов, примечание — до 1000 символов.');
export const TABLE_NOT_UTF8 = msg('Таблица сохранена не в кодировке UTF-8. Сохраните её как CSV UTF-8 и выберите снова.');

/** What a new row of the planning engine is made from: a new id, a colour by position. */
export interface CargoRowSeed {
  newCargoItem(colorIndex: number): CargoItem;
}

type FieldKey =
  | 'name'
  | 'length'
  | 'width'
  | 'height'
  | 'quantity'
  | 'weight'
  | 'shape'
  | 'upright'
  | 'stackable'
  | 'floorOnly'
  | 'maxTopLoad'
  | 'unloadOrder'
  | 'rotation'
  | 'cylinderKind'
  | 'note'
  | 'massCenterX'
  | 'massCenterY'
  | 'massCenterZ'
  | 'bearingArea';

interface Field {
  readonly key: FieldKey;
  /** Header names; the first is the one messages name. */
  readonly names: readonly string[];
  readonly required?: true;
  /** The imperial column and its factor to centimetres, kilograms or square centimetres. */
  readonly imperial?: readonly [name: string, factor: number];
}

const INCH = 2.54;
const POUND = 0.45359237;
const SQUARE_INCH = 6.4516;

// i18n-ignore: header names of the file format, read and never shown.
const FIELDS: readonly Field[] = [
  { key: 'name', names: ['name', 'название', 'наименование', 'груз', 'item name'], required: true },
  { key: 'length', names: ['length_cm', 'length', 'длина', 'длина см'], required: true, imperial: ['length_in', INCH] },
  { key: 'width', names: ['width_cm', 'width', 'ширина', 'ширина см'], required: true, imperial: ['width_in', INCH] },
  { key: 'height', names: ['height_cm', 'height', 'высота', 'высота см'], required: true, imperial: ['height_in', INCH] },
  { key: 'quantity', names: ['quantity', 'qty', 'количество', 'кол-во'], required: true },
  { key: 'weight', names: ['weight_kg', 'weight', 'вес', 'вес кг'], imperial: ['weight_lb', POUND] },
  { key: 'shape', names: ['shape', 'форма'] },
  { key: 'upright', names: ['upright', 'верх', 'this side up'] },
  { key: 'stackable', names: ['stackable', 'штабелирование'] },
  { key: 'floorOnly', names: ['floor_only', 'только пол'] },
  { key: 'maxTopLoad', names: ['max_top_load_kg', 'нагрузка сверху кг'], imperial: ['max_top_load_lb', POUND] },
  { key: 'unloadOrder', names: ['unload_order', 'порядок выгрузки'] },
  { key: 'rotation', names: ['rotation', 'ротация'] },
  { key: 'cylinderKind', names: ['cylinder_kind', 'тип цилиндра', 'тип цилиндрического груза'] },
  { key: 'note', names: ['note', 'примечание'] },
  { key: 'massCenterX', names: ['cog_x_cm'], imperial: ['cog_x_in', INCH] },
  { key: 'massCenterY', names: ['cog_y_cm'], imperial: ['cog_y_in', INCH] },
  { key: 'massCenterZ', names: ['cog_z_cm'], imperial: ['cog_z_in', INCH] },
  { key: 'bearingArea', names: ['bearing_area_cm2'], imperial: ['bearing_area_in2', SQUARE_INCH] },
];

const words = (...list: string[]): ReadonlySet<string> => new Set(list);
// i18n-ignore: words of the file format, read and never shown.
const WORDS = {
  true: words('true', '1', 'yes', 'да'),
  false: words('false', '0', 'no', 'нет'),
  box: words('box', 'коробка'),
  cylinder: words('cylinder', 'цилиндр'),
  bucket: words('bucket', 'ведро', 'вёдра'),
  roll: words('roll', 'рулон', 'рулоны'),
  horizontal: words('horizontal', 'горизонтальная', 'горизонт'),
  all: words('all', 'три плоскости', 'в трёх плоскостях'),
};

const fill = (key: string, ...values: unknown[]) =>
  sourceText({ key, params: Object.fromEntries(values.map((value, i) => [`p${i}`, String(value)])) });

interface Column {
  readonly index: number;
  readonly factor: number;
}

const normalHeader = (cell: string) => cell.trim().toLowerCase();

/** The column of each field found in the header. */
function mapHeader(header: readonly string[]): Map<FieldKey, Column> {
  const names = header.map(normalHeader);
  const columns = new Map<FieldKey, Column>();
  for (const field of FIELDS) {
    if (field.imperial === undefined) {
      const index = names.findIndex((name) => field.names.includes(name));
      if (index >= 0) columns.set(field.key, { index, factor: 1 });
      continue;
    }
    const [imperialName, factor] = field.imperial;
    const found: Column[] = [];
    names.forEach((name, index) => {
      if (field.names.includes(name)) found.push({ index, factor: 1 });
      else if (name === imperialName) found.push({ index, factor });
    });
    if (found.length > 1) throw new FileRefusal(UNIT_CONFLICT);
    if (found.length === 1) columns.set(field.key, found[0]!);
  }
  for (const field of FIELDS) {
    if (field.required && !columns.has(field.key)) throw new FileRefusal(fill(COLUMN_MISSING, field.names[0]));
  }
  return columns;
}

/**
 * The export's guard: an apostrophe in front of text that starts like a
 * formula (=, +, @, -, tab, CR) or like guarded text. One is removed here.
 */
const GUARD = /^'(?='?[=+@\-\t\r])/;

/** The cell's text without the export's guard. */
export const unguardCell = (text: string): string => text.replace(GUARD, '');

const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?$/i;

/** The whole text as a decimal number with "," or "." as the point; NaN otherwise (an empty text too). */
function readNumber(text: string): number {
  const candidate = text.trim().replace(',', '.');
  return DECIMAL.test(candidate) ? Number(candidate) : Number.NaN;
}

const toUnits = (value: number, factor: number) => (factor === 1 ? value : Number((value * factor).toPrecision(15)));

/**
 * Cargo rows of a table whose first row is its header. Throws FileRefusal
 * for a table without cargo, a header without a required column or with two
 * columns for one field, more than 500 data rows, or a cell outside its
 * word list. Sizes that are not numbers are left as NaN for the validation.
 */
export function cargoRowsFromTable(rows: readonly (readonly string[])[], seed: CargoRowSeed): CargoItem[] {
  if (rows.length < 2) throw new FileRefusal(NO_CARGO);
  const columns = mapHeader(rows[0]!);
  if (rows.length > CARGO_TABLE_MAX_ROWS) throw new FileRefusal(TOO_MANY_ROWS);
  const data = rows.slice(1).filter((row) => row.some((cell) => cell.trim() !== ''));
  return data.map((row, position) => cargoRow(row, position, columns, seed));
}

function cargoRow(row: readonly string[], position: number, columns: ReadonlyMap<FieldKey, Column>, seed: CargoRowSeed): CargoItem {
  const rowNumber = position + 2;
  const cell = (key: FieldKey): string => {
    const column = columns.get(key);
    return column === undefined ? '' : unguardCell(row[column.index] ?? '');
  };
  const filled = (key: FieldKey) => cell(key).trim() !== '';
  const word = (key: FieldKey) => cell(key).trim().toLowerCase();
  const number = (key: FieldKey) => toUnits(readNumber(cell(key)), columns.get(key)?.factor ?? 1);
  const numberOr = <T>(key: FieldKey, empty: T) => (filled(key) ? number(key) : empty);
  const flag = (key: FieldKey, fallback: boolean): boolean => {
    if (!filled(key)) return fallback;
    const value = word(key);
    if (WORDS.true.has(value)) return true;
    if (WORDS.false.has(value)) return false;
    throw new FileRefusal(fill(NOT_YES_NO, cell(key).trim()));
  };

  let shape: CargoItem['shape'] = 'box';
  if (filled('shape')) {
    const value = word('shape');
    if (WORDS.cylinder.has(value)) shape = 'cylinder';
    else if (!WORDS.box.has(value)) throw new FileRefusal(fill(UNKNOWN_SHAPE, rowNumber, cell('shape').trim()));
  }
  let upright = flag('upright', true);
  const stackable = flag('stackable', true);
  const floorOnly = flag('floorOnly', false);

  let cylinderKind: CargoItem['cylinderKind'];
  let rotation: CargoItem['rotation'];
  if (filled('cylinderKind')) {
    const value = word('cylinderKind');
    if (WORDS.bucket.has(value)) cylinderKind = 'bucket';
    else if (WORDS.roll.has(value)) cylinderKind = 'roll';
    else throw new FileRefusal(fill(UNKNOWN_CYLINDER_KIND, rowNumber));
    rotation = cylinderKind === 'roll' ? 'all' : 'horizontal';
    upright = cylinderKind === 'bucket';
  }
  if (filled('rotation')) {
    const value = word('rotation');
    if (WORDS.horizontal.has(value)) rotation = 'horizontal';
    else if (WORDS.all.has(value)) rotation = 'all';
    else throw new FileRefusal(fill(UNKNOWN_ROTATION, rowNumber));
    upright = rotation === 'horizontal';
  }

  let massCenter: CargoItem['massCenter'];
  const centre = ['massCenterX', 'massCenterY', 'massCenterZ'] as const;
  const given = centre.filter(filled).length;
  if (given > 0) {
    if (given < 3) throw new FileRefusal(fill(PARTIAL_MASS_CENTER, rowNumber));
    massCenter = { x: number('massCenterX'), y: number('massCenterY'), z: number('massCenterZ') };
  }

  // A row the form could not hold is refused here, not at the write.
  if (cell('name').trim().length > CARGO_NAME_MAX_LENGTH || cell('note').length > CARGO_NOTE_MAX_LENGTH) throw new FileRefusal(fill(ROW_TEXT_TOO_LONG, rowNumber));

  const length = number('length');
  const item: CargoItem = {
    ...seed.newCargoItem(position),
    name: cell('name').trim(),
    length,
    width: shape === 'cylinder' ? length : number('width'),
    height: number('height'),
    quantity: number('quantity'),
    weight: numberOr('weight', null),
    maxTopLoad: numberOr('maxTopLoad', null),
    unloadOrder: numberOr('unloadOrder', 0),
    shape,
    upright,
    stackable,
    floorOnly,
    note: cell('note'),
    ...(cylinderKind === undefined ? {} : { cylinderKind }),
    ...(rotation === undefined ? {} : { rotation }),
    ...(massCenter === undefined ? {} : { massCenter }),
    ...(filled('bearingArea') ? { bearingArea: number('bearingArea') } : {}),
  };
  return item;
}

/** A file the user picked in the page's file input. */
export interface PickedFile {
  readonly name: string;
  readonly size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

/** The cargo rows of a CSV or XLSX file, chosen by its name's ending; throws FileRefusal. */
export async function importCargoTable(file: PickedFile, seed: CargoRowSeed): Promise<CargoItem[]> {
  if (file.size > CARGO_TABLE_MAX_BYTES) throw new FileRefusal(TABLE_TOO_BIG_FILE);
  const name = file.name.toLowerCase();
  const xlsx = name.endsWith('.xlsx');
  if (!xlsx && !name.endsWith('.csv')) throw new FileRefusal(TABLE_KIND_UNSUPPORTED);
  const bytes = new Uint8Array(await file.arrayBuffer());
  // The size again: a file can grow between the pick and the read.
  if (bytes.length > CARGO_TABLE_MAX_BYTES) throw new FileRefusal(TABLE_TOO_BIG_FILE);
  const rows = xlsx ? await readXlsxRows(bytes) : parseCsvTable(utf8Text(bytes));
  return cargoRowsFromTable(rows, seed);
}

const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

/**
 * A CSV file's text, which must be UTF-8. UTF-16 (with its byte order mark,
 * or without, where ASCII shows as every other byte zero) is refused as well:
 * its zero bytes would pass as UTF-8.
 */
function utf8Text(bytes: Uint8Array): string {
  const utf16Mark = bytes.length >= 2 && ((bytes[0] === 0xff && bytes[1] === 0xfe) || (bytes[0] === 0xfe && bytes[1] === 0xff));
  if (utf16Mark || bytes.includes(0)) throw new FileRefusal(TABLE_NOT_UTF8);
  try {
    return strictUtf8.decode(bytes);
  } catch (error) {
    throw new FileRefusal(TABLE_NOT_UTF8, { cause: error });
  }
}
