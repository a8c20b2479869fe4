// The cargo list as a CSV file, and the template offered for filling in.
// Both open in spreadsheet programs as they are: a byte order mark for the
// encoding, ";" between cells, CRLF between rows.
import type { DesktopBridge } from '../bridge';
import type { DeliveryResult } from '../shell';
import type { CargoItem } from '../engine';
import { deliverFile } from './file-delivery';

const CSV_TYPE = 'text/csv; charset=utf-8';
const BOM = '\uFEFF';
const CRLF = '\r\n';

export const CARGO_TEMPLATE_NAME = 'Quillabrandt-template.csv';
export const CARGO_CSV_NAME = 'Quillabrandt-cargo.csv';

const TEMPLATE_LINES = [
  'name;length_cm;width_cm;height_cm;quantity;weight_kg;shape;upright;stackable;floor_only;max_top_load_kg;unload_order;rotation;cylinder_kind;note',
  'Equipment;120;80;100;2;;box;true;false;true;;1;horizontal;;Weight unknown',
  'Roll;55;55;71;10;25;cylinder;false;true;false;100;2;all;roll;',
];

/** The template's bytes as text: each line ended by CRLF. */
export const cargoTemplateText = (): string => BOM + TEMPLATE_LINES.map((line) => line + CRLF).join('');

/**
 * Text that spreadsheet programs would evaluate as a formula gets an
 * apostrophe in front; so does text that already looks guarded, so that the
 * import, which removes one such apostrophe, gives back what was written.
 */
const FORMULA_START = /^'?[=+@\-\t\r]/;

/** The shortest text that reads back as exactly this number. */
const numberText = (value: number): string => (Object.is(value, -0) ? '-0' : String(value));

function cellText(value: string | number | boolean | null | undefined): string {
  const text = value === null || value === undefined ? '' : typeof value === 'number' ? numberText(value) : String(value);
  const guarded = FORMULA_START.test(text) ? `'${text}` : text;
  return `"${guarded.replaceAll('"', '""')}"`;
}

/** The rotation the row is planned with when none is stored. */
function effectiveRotation(row: CargoItem): 'horizontal' | 'all' {
  if (row.rotation !== undefined) return row.rotation;
  if (row.shape === 'cylinder') return row.cylinderKind === 'roll' ? 'all' : 'horizontal';
  return row.upright ? 'horizontal' : 'all';
}

const COLUMNS: readonly [string, (row: CargoItem, position: number) => string | number | boolean | null | undefined][] = [
  ['name', (row) => row.name],
  ['length_cm', (row) => row.length],
  ['width_cm', (row) => row.width],
  ['height_cm', (row) => row.height],
  ['quantity', (row) => row.quantity],
  ['weight_kg', (row) => row.weight],
  ['shape', (row) => row.shape],
  ['upright', (row) => row.upright],
  ['stackable', (row) => row.stackable],
  ['floor_only', (row) => row.floorOnly],
  ['max_top_load_kg', (row) => row.maxTopLoad],
  ['unload_order', (row) => row.unloadOrder ?? 0],
  ['rotation', effectiveRotation],
  ['cylinder_kind', (row) => (row.shape === 'cylinder' ? (row.cylinderKind ?? 'bucket') : null)],
  ['position', (_, position) => position + 1],
  ['note', (row) => row.note],
  ['cog_x_cm', (row) => row.massCenter?.x],
  ['cog_y_cm', (row) => row.massCenter?.y],
  ['cog_z_cm', (row) => row.massCenter?.z],
  ['bearing_area_cm2', (row) => row.bearingArea],
];

/** The cargo CSV's bytes as text: a header and one row per cargo row, no break after the last. */
export function cargoCsvText(rows: readonly CargoItem[]): string {
  const header = COLUMNS.map(([name]) => cellText(name)).join(';');
  const lines = rows.map((row, position) => COLUMNS.map(([, value]) => cellText(value(row, position))).join(';'));
  return BOM + [header, ...lines].join(CRLF);
}

const csvFile = (text: string) => new Blob([text], { type: CSV_TYPE });

/** Offers the template through the host's save panel. */
export function downloadCargoTemplate(bridge?: DesktopBridge | null): Promise<DeliveryResult> {
  return deliverFile(csvFile(cargoTemplateText()), CARGO_TEMPLATE_NAME, bridge);
}

/** Exports the cargo rows as CSV through the host's save panel. */
export function exportCargoCsv(rows: readonly CargoItem[], bridge?: DesktopBridge | null): Promise<DeliveryResult> {
  return deliverFile(csvFile(cargoCsvText(rows)), CARGO_CSV_NAME, bridge);
}
