import { beforeAll, describe, expect, it } from 'vitest';
import type { CargoItem, PlanningEngine } from '../engine';
import { planningEngine } from '../engine/wasm.fixture';
import { CARGO_TABLE_MAX_BYTES, cargoRowsFromTable, FileRefusal, importCargoTable } from '.';
import { pickedFile } from './files.fixture';

let engine: PlanningEngine;
beforeAll(async () => {
  engine = await planningEngine();
});

const rowsOf = (text: string) => text.split('\n').map((line) => line.split(';'));
const read = (text: string) => cargoRowsFromTable(rowsOf(text), engine);
const refusal = (run: () => unknown): string => {
  try {
    run();
  } catch (error) {
    if (error instanceof FileRefusal) return error.message;
    throw error;
  }
  return 'no refusal';
};

const HEADER = 'name;length;width;height;quantity';

describe('cargoRowsFromTable: the header', () => {
  it.each([
    ['weight_kg with weight_lb', `${HEADER};weight_kg;weight_lb\nA;1;1;1;1;2;3`],
    ['length with length_cm', 'name;length;length_cm;width;height;quantity\nA;1;1;1;1;1'],
    ['two metric names of one field', 'name;width;ширина;length;height;quantity\nA;1;1;1;1;1'],
    ['cog_x_cm with cog_x_in', `${HEADER};cog_x_cm;cog_x_in\nA;1;1;1;1;2;3`],
  ])('%s gives the unit message', (_, text) => {
    expect(refusal(() => read(text))).toBe('Для одного поля указано несколько столбцов с единицами. Оставьте один столбец.');
  });

  it.each([
    ['quantity', 'name;length;width;height\nA;1;1;1'],
    ['name', 'груз?;length;width;height;qty\nA;1;1;1;1'],
    ['height_cm', 'name;length;width;quantity\nA;1;1;1'],
  ])('no %s column gives the missing-column message naming it', (field, text) => {
    expect(refusal(() => read(text))).toBe(`Нет столбца ${field}. Скачайте шаблон.`);
  });

  it('needs a data row', () => {
    expect(refusal(() => read(HEADER))).toBe('В таблице нет грузов');
  });

  it('matches names trimmed and lower-cased, in Russian and English, first column winning', () => {
    const [row] = read(' Наименование ;ДЛИНА СМ;Width;высота;Кол-во;Name\nPallet;120;80;100;2;Other');
    expect(row).toMatchObject({ name: 'Pallet', length: 120, width: 80, height: 100, quantity: 2 });
  });

  it.each([
    ['weight_lb', '10', { weight: 4.5359237 }],
    ['length_in', '10', { length: 25.4 }],
    ['max_top_load_lb', '3', { maxTopLoad: 1.36077711 }],
    ['bearing_area_in2', '0.1', { bearingArea: 0.64516 }],
  ])('converts %s %s', (column, value, expected) => {
    const header = column === 'length_in' ? 'name;length_in;width;height;quantity' : `${HEADER};${column}`;
    const line = column === 'length_in' ? `A;${value};1;1;1` : `A;1;1;1;1;${value}`;
    expect(read(`${header}\n${line}`)[0]).toMatchObject(expected);
  });

  it('keeps 15 significant digits of a conversion', () => {
    // 0.1 × 2.54 is 0.25400000000000006 in binary arithmetic.
    const [row] = read('name;length_in;width_in;height_in;quantity\nA;0.1;0.3;7;1');
    expect([row!.length, row!.width, row!.height]).toEqual([0.254, 0.762, 17.78]);
  });
});

describe('cargoRowsFromTable: the rows', () => {
  const one = (extraHeader: string, extraCells: string): CargoItem => read(`${HEADER};${extraHeader}\nA;100;50;40;2;${extraCells}`)[0]!;

  it.each([
    ['a decimal comma', 'weight', '1,5', { weight: 1.5 }],
    ['an empty weight', 'weight', '', { weight: null }],
    ['an empty top load', 'max_top_load_kg', ' ', { maxTopLoad: null }],
    ['an empty unload order', 'unload_order', '', { unloadOrder: 0 }],
    ['a negative mass centre', 'cog_x_cm;cog_y_cm;cog_z_cm', '-1,5;0;2e1', { massCenter: { x: -1.5, y: 0, z: 20 } }],
    ['an empty shape', 'shape', '', { shape: 'box' }],
    ['a Russian shape word', 'shape', 'Цилиндр', { shape: 'cylinder' }],
    ['yes', 'stackable', 'yes', { stackable: true }],
    ['1', 'floor_only', '1', { floorOnly: true }],
    ['да', 'floor_only', ' ДА ', { floorOnly: true }],
    ['нет', 'upright', 'нет', { upright: false }],
    ['empty flags keep their defaults', 'upright;stackable;floor_only', ';;', { upright: true, stackable: true, floorOnly: false }],
    ['a bucket', 'cylinder_kind', 'вёдра', { cylinderKind: 'bucket', rotation: 'horizontal', upright: true }],
    ['a roll', 'upright;cylinder_kind', 'true;рулон', { cylinderKind: 'roll', rotation: 'all', upright: false }],
    ['a roll with horizontal rotation', 'cylinder_kind;rotation', 'roll;horizontal', { cylinderKind: 'roll', rotation: 'horizontal', upright: true }],
    ['rotation all', 'rotation', 'в трёх плоскостях', { rotation: 'all', upright: false }],
    ['a bearing area', 'bearing_area_cm2', '12.5', { bearingArea: 12.5 }],
    ['a note as written', 'note', ' fragile ', { note: ' fragile ' }],
  ])('%s', (_, header, cells, expected) => {
    expect(one(header, cells)).toMatchObject(expected);
  });

  it.each([
    ['an empty size', 'A;;50;40;2', 'length'],
    ['a size with text after it', 'A;100 cm;50;40;2', 'length'],
    ['a hexadecimal quantity', 'A;100;50;40;0x2', 'quantity'],
  ] as const)('%s is not a number', (_, line, field) => {
    expect(read(`${HEADER}\n${line}`)[0]![field]).toBeNaN();
  });

  it('leaves out the keys a row has no cells for', () => {
    const row = one('note', '');
    for (const key of ['cylinderKind', 'rotation', 'massCenter', 'bearingArea']) expect(row).not.toHaveProperty(key);
  });

  it('gives a cylinder its length as width', () => {
    expect(one('shape', 'cylinder')).toMatchObject({ shape: 'cylinder', length: 100, width: 100 });
  });

  it.each([
    ['a flag outside the words', 'stackable', 'maybe', 'Ожидалось да/нет, получено «maybe»'],
    ['an unknown shape', 'shape', 'sphere', 'Строка 3: неизвестная форма «sphere»'],
    ['an unknown cylinder kind', 'cylinder_kind', 'drum', 'Строка 3: тип цилиндра ведро/рулон (bucket/roll)'],
    ['an unknown rotation', 'rotation', 'sideways', 'Строка 3: ротация horizontal/all'],
    ['a partial centre of gravity', 'cog_x_cm;cog_y_cm;cog_z_cm', '1;;3', 'Строка 3: для центра тяжести нужны все три координаты'],
  ])('%s fails, numbered from 2 after the blank rows are dropped', (_, header, cells, message) => {
    // The blank row between is dropped: the faulty row is the second data row, row 3.
    const text = `${HEADER};${header}\nA;1;1;1;1;${header.includes(';') ? ';;' : ''}\n;;;;\nB;1;1;1;1;${cells}`;
    expect(refusal(() => read(text))).toBe(message);
  });

  it('starts every row from a new engine row: its own id and a colour by position', () => {
    const rows = read(`${HEADER}\nA;1;1;1;1\nB;1;1;1;1`);
    const palette = engine.cargoPalette();
    expect(rows.map((row) => row.color)).toEqual([palette[0], palette[1]]);
    expect(new Set(rows.map((row) => row.id)).size).toBe(2);
    expect(rows[0]).toMatchObject({ name: 'A', stackable: true, floorOnly: false, upright: true, note: '' });
  });

  it.each([
    ['a name of 161 characters', 'A'.repeat(161), 'note'],
    ['a note of 1,001 characters', 'A', 'n'.repeat(1001)],
    ['a cell of 1 MB', 'A'.repeat(1_000_000), 'note'],
  ])('refuses %s with the row that holds it', (_, name, note) => {
    const text = `${HEADER};note\nA;1;1;1;1;\n${name};1;1;1;1;${note}`;
    expect(refusal(() => read(text))).toBe('Строка 3: название — до 160 символов, примечание — до 1000 символов.');
  });

  it('takes a name of 160 characters and a note of 1,000', () => {
    expect(read(`${HEADER};note\n${'A'.repeat(160)};1;1;1;1;${'n'.repeat(1000)}`)).toHaveLength(1);
  });

  it('takes 501 rows with the header and refuses 502', () => {
    const table = (count: number) => [HEADER.split(';'), ...Array.from({ length: count - 1 }, (_, i) => [`R${i}`, '1', '1', '1', '1'])];
    expect(cargoRowsFromTable(table(501), engine)).toHaveLength(500);
    expect(refusal(() => cargoRowsFromTable(table(502), engine))).toBe('В таблице допускается до 500 строк');
  });
});

describe('importCargoTable', () => {
  const csv = `${HEADER}\nA;1;1;1;3`;
  const NOT_UTF8 = 'Таблица сохранена не в кодировке UTF-8. Сохраните её как CSV UTF-8 и выберите снова.';
  const utf16 = (text: string) => new Uint8Array(Uint16Array.from(text, (c) => c.charCodeAt(0)).buffer);

  it('reads CSV by its name, in any case', async () => {
    expect((await importCargoTable(pickedFile('CARGO.CSV', `\uFEFF${csv}`), engine))[0]).toMatchObject({ name: 'A', quantity: 3 });
  });

  it.each([
    ['a file over 10,000,000 bytes', pickedFile('a.csv', csv, CARGO_TABLE_MAX_BYTES + 1), 'Таблица должна быть меньше 10 МБ'],
    ['another kind of file', pickedFile('a.txt', csv), 'Поддерживаются файлы .xlsx и .csv'],
    ['a spreadsheet that is not a zip', pickedFile('a.xlsx', csv), 'Не удалось прочитать таблицу.'],
    // Text that is not UTF-8 is refused as such, not read into a header that misses its columns.
    ['a UTF-16 table with its byte order mark', pickedFile('a.csv', utf16(`\uFEFF${csv}`)), NOT_UTF8],
    ['a UTF-16 table without one', pickedFile('a.csv', utf16(csv)), NOT_UTF8],
    ['a table in another encoding', pickedFile('a.csv', Uint8Array.from([...new TextEncoder().encode(`${HEADER}\n`), 0xc4, 0xeb, 0xe8, 0xed, 0xe0, 0x3b, 0x31])), NOT_UTF8],
  ])('refuses %s', async (_, file, message) => {
    await expect(importCargoTable(file, engine)).rejects.toThrow(new FileRefusal(message));
  });

  it('takes exactly 10,000,000 bytes', async () => {
    const padded = csv + '\n' + ' '.repeat(CARGO_TABLE_MAX_BYTES - csv.length - 1);
    expect(await importCargoTable(pickedFile('a.csv', padded), engine)).toHaveLength(1);
  });
});
