import { beforeAll, describe, expect, it } from 'vitest';
import type { CargoItem, PlanningEngine } from '../engine';
import { box } from '../engine/projects.fixture';
import { planningEngine } from '../engine/wasm.fixture';
import { deliverFile, downloadCargoTemplate, exportCargoCsv, importCargoTable, parseCsvTable } from '.';
import { pickedFile, recordingBridge, textOf } from './files.fixture';

let engine: PlanningEngine;
beforeAll(async () => {
  engine = await planningEngine();
});

const BOM = [0xef, 0xbb, 0xbf];

describe('downloadCargoTemplate', () => {
  it('delivers the template: a byte order mark and three lines, each ended by CRLF', async () => {
    const host = recordingBridge();
    expect(await downloadCargoTemplate(host.bridge)).toEqual({ status: 'saved', displayName: 'Quillabrandt-template.csv' });
    const [call] = host.exports;
    expect(call!.mediaType).toBe('text/csv');
    expect([...call!.bytes.slice(0, 3)]).toEqual(BOM);
    const lines = textOf(call!.bytes).slice(1).split('\r\n');
    expect(lines).toHaveLength(4);
    expect(lines[3]).toBe('');
    expect(lines[0]).toBe(
      'name;length_cm;width_cm;height_cm;quantity;weight_kg;shape;upright;stackable;floor_only;max_top_load_kg;unload_order;rotation;cylinder_kind;note',
    );
  });

  it('reads back as its two rows', async () => {
    const host = recordingBridge();
    await downloadCargoTemplate(host.bridge);
    const rows = await importCargoTable(pickedFile('t.csv', host.exports[0]!.bytes), engine);
    expect(rows.map(({ id: _id, color: _color, ...rest }) => rest)).toEqual([
      { name: 'Equipment', length: 120, width: 80, height: 100, quantity: 2, weight: null, maxTopLoad: null, unloadOrder: 1, shape: 'box',
        upright: true, stackable: false, floorOnly: true, rotation: 'horizontal', note: 'Weight unknown' },
      { name: 'Roll', length: 55, width: 55, height: 71, quantity: 10, weight: 25, maxTopLoad: 100, unloadOrder: 2, shape: 'cylinder',
        upright: false, stackable: true, floorOnly: false, cylinderKind: 'roll', rotation: 'all', note: '' },
    ]);
  });
});

describe('exportCargoCsv', () => {
  const exported = async (rows: readonly CargoItem[]) => {
    const host = recordingBridge();
    expect(await exportCargoCsv(rows, host.bridge)).toEqual({ status: 'saved', displayName: 'Quillabrandt-cargo.csv' });
    return host.exports[0]!;
  };

  it('quotes every cell, doubles quotes, separates by ";" and CRLF, with no break after the last row', async () => {
    const call = await exported([box('a', 2, 100, { name: 'Say "hi"', weight: null })]);
    expect(call.mediaType).toBe('text/csv');
    expect([...call.bytes.slice(0, 3)]).toEqual(BOM);
    const text = textOf(call.bytes).slice(1);
    expect(text.endsWith('\r\n')).toBe(false);
    const [header, line] = text.split('\r\n');
    expect(header).toBe(
      '"name";"length_cm";"width_cm";"height_cm";"quantity";"weight_kg";"shape";"upright";"stackable";"floor_only";' +
        '"max_top_load_kg";"unload_order";"rotation";"cylinder_kind";"position";"note";"cog_x_cm";"cog_y_cm";"cog_z_cm";"bearing_area_cm2"',
    );
    expect(line).toBe('"Say ""hi""";"100";"100";"100";"2";"";"box";"true";"true";"false";"";"0";"horizontal";"";"1";"";"";"";"";""');
  });

  it.each([
    ['a stored rotation', box('a', 1, 100, { upright: true, rotation: 'all' }), 'all', ''],
    ['an upright box', box('a', 1, 100, { upright: true }), 'horizontal', ''],
    ['a box that may tip', box('a', 1, 100, { upright: false }), 'all', ''],
    ['a roll', box('a', 1, 100, { shape: 'cylinder', cylinderKind: 'roll' }), 'all', 'roll'],
    ['a cylinder without a kind', box('a', 1, 100, { shape: 'cylinder', upright: false }), 'horizontal', 'bucket'],
  ])('writes the effective rotation and cylinder kind of %s', async (_, row, rotation, kind) => {
    const [, line] = parseCsvTable(textOf((await exported([row])).bytes));
    expect([line![12], line![13]]).toEqual([rotation, kind]);
  });

  it('writes numbers in their shortest exact form and guards formula starts with an apostrophe', async () => {
    const rows = [
      box('a', 1, 100, { name: '-ROLL', weight: 0.1 + 0.2, massCenter: { x: -12.5, y: 0, z: 1e-7 } }),
      box('b', 1, 100, { name: '=SUM(A1)', note: '+1\t@x' }),
      box('c', 1, 100, { name: '@home', note: '\tTab' }),
    ];
    const [, a, b, c] = parseCsvTable(textOf((await exported(rows)).bytes));
    expect([a![0], a![5], a![16], a![17], a![18]]).toEqual(["'-ROLL", '0.30000000000000004', "'-12.5", '0', '1e-7']);
    expect([b![0], b![14], b![15]]).toEqual(["'=SUM(A1)", '2', "'+1\t@x"]);
    expect([c![0], c![15]]).toEqual(["'@home", "'\tTab"]);
  });

  it('survives export then import unchanged: negative centres, names starting "-" and "=", quotes', async () => {
    const rows: CargoItem[] = [
      box('a', 3, 100, {
        name: '-ROLL "big"',
        weight: 12.345,
        maxTopLoad: 250,
        unloadOrder: 2,
        rotation: 'horizontal',
        massCenter: { x: -10.25, y: -0.5, z: 30 },
        bearingArea: 1234.5,
        note: '=not a formula; "quoted"\r\nsecond line',
      }),
      box('b', 1, 60, {
        name: '=ROLL',
        shape: 'cylinder',
        width: 60,
        upright: false,
        stackable: false,
        floorOnly: true,
        weight: null,
        maxTopLoad: null,
        unloadOrder: 0,
        rotation: 'all',
        cylinderKind: 'roll',
        note: "'kept apostrophe",
      }),
      box('c', 1, 50, { name: "'=looks guarded", note: "'-1", maxTopLoad: null, unloadOrder: 0, rotation: 'horizontal' }),
    ];
    const back = await importCargoTable(pickedFile('cargo.csv', (await exported(rows)).bytes), engine);
    const strip = ({ id: _id, color: _color, ...rest }: CargoItem) => rest;
    expect(back.map(strip)).toEqual(rows.map(strip));
  });
});

describe('deliverFile', () => {
  it('names the type before ";" to the host, and refuses a type the host does not take', async () => {
    const host = recordingBridge();
    await deliverFile(new Blob(['{}'], { type: 'application/json; charset=utf-8' }), 'a.json', host.bridge);
    expect(host.exports[0]!.mediaType).toBe('application/json');
    expect(await deliverFile(new Blob(['<p>'], { type: 'text/html' }), 'a.html', host.bridge)).toEqual({
      status: 'error',
      error: { code: 'unsupported' },
    });
    expect(host.exports).toHaveLength(1);
  });
});
