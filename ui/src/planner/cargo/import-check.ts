// Rows read from a table keep a cell that is not a number as NaN; they are
// named here before the engine, which refuses non-finite numbers by throwing.
import type { CargoItem } from '../../engine';
import { filledText } from './text';
import { CARGO_MESSAGES } from './messages';

const NUMERIC = ['length', 'width', 'height', 'quantity', 'weight', 'maxTopLoad', 'unloadOrder', 'bearingArea'] as const;

/** A text for each row field that holds a number that is not finite (source texts, filled). */
export function nonFiniteCells(rows: readonly CargoItem[]): string[] {
  const out: string[] = [];
  rows.forEach((row, index) => {
    const bad: string[] = [];
    for (const key of NUMERIC) {
      const value = row[key];
      if (typeof value === 'number' && !Number.isFinite(value)) bad.push(key);
    }
    const centre = row.massCenter;
    if (centre) for (const axis of ['x', 'y', 'z'] as const) if (!Number.isFinite(centre[axis])) bad.push(`massCenter.${axis}`);
    // Rows are numbered as in the table, after its header.
    for (const key of bad) out.push(filledText(CARGO_MESSAGES.notANumber, index + 2, key));
  });
  return out;
}
