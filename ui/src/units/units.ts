// Stored quantities are always metric (cm, kg, daN, …); imperial exists only at
// the edge of the interface, for display and typing.
import { msg } from '../i18n/worker';

export type UnitSystem = 'metric' | 'imperial';
export type Quantity = 'length' | 'mass' | 'area' | 'volume' | 'floorArea' | 'pressure' | 'force';

export const quantities: readonly Quantity[] = ['length', 'mass', 'area', 'volume', 'floorArea', 'pressure', 'force'];

const MASS = 0.45359237;
const FLOOR_AREA = 0.09290304;

/** Stored units per imperial unit. */
export const imperialFactors: Readonly<Record<Quantity, number>> = Object.freeze({
  length: 2.54,
  mass: MASS,
  area: 6.4516,
  volume: 0.028316846592,
  floorArea: FLOOR_AREA,
  pressure: MASS / FLOOR_AREA,
  force: 0.44482216152605,
});

const metricLabels: Readonly<Record<Quantity, string>> = Object.freeze({
  length: msg('см'),
  mass: msg('кг'),
  area: msg('см²'),
  volume: msg('м³'),
  floorArea: msg('м²'),
  pressure: msg('кг/м²'),
  force: msg('даН'),
});

const imperialLabels: Readonly<Record<Quantity, string>> = Object.freeze({
  length: 'in',
  mass: 'lb',
  area: 'in²',
  volume: 'ft³',
  floorArea: 'ft²',
  pressure: 'lb/ft²',
  force: 'lbf',
});

const metricSteps: Readonly<Record<Quantity, number>> = Object.freeze({
  length: 1, mass: 0.1, area: 0.1, volume: 0.001, floorArea: 0.01, pressure: 0.1, force: 0.1,
});
const imperialSteps: Readonly<Record<Quantity, number>> = Object.freeze({
  length: 0.1, mass: 0.1, area: 0.01, volume: 0.01, floorArea: 0.01, pressure: 0.1, force: 0.1,
});

type Maybe = number | null | undefined;

export function toDisplayUnits(value: number, quantity: Quantity, system: UnitSystem): number;
export function toDisplayUnits(value: Maybe, quantity: Quantity, system: UnitSystem): number | null | undefined;
export function toDisplayUnits(value: Maybe, quantity: Quantity, system: UnitSystem): Maybe {
  if (value === null || value === undefined || system === 'metric') return value;
  return value / imperialFactors[quantity];
}

export function fromDisplayUnits(value: number, quantity: Quantity, system: UnitSystem): number;
export function fromDisplayUnits(value: Maybe, quantity: Quantity, system: UnitSystem): number | null | undefined;
export function fromDisplayUnits(value: Maybe, quantity: Quantity, system: UnitSystem): Maybe {
  if (value === null || value === undefined || system === 'metric') return value;
  const stored = value * imperialFactors[quantity];
  // 15 significant digits drop the binary noise of the product: 1 in is 2.54 cm exactly.
  return Number.isFinite(stored) ? Number(stored.toPrecision(15)) : stored;
}

/** The source label; callers translate it. */
export function unitLabel(quantity: Quantity, system: UnitSystem): string {
  return system === 'imperial' ? imperialLabels[quantity] : metricLabels[quantity];
}

export function unitStep(quantity: Quantity, system: UnitSystem): number {
  return system === 'imperial' ? imperialSteps[quantity] : metricSteps[quantity];
}

export interface FormatQuantityOptions {
  locale?: string | undefined;
  maximumFractionDigits?: number | undefined;
  minimumFractionDigits?: number | undefined;
  useGrouping?: boolean | undefined;
  withUnit?: boolean | undefined;
}

const NEGATIVE_ZERO = /^[-\u2212]0(?:[.,\u066b]0*)?$/;

type NumberShape = Pick<Intl.NumberFormatOptions, 'maximumSignificantDigits' | 'maximumFractionDigits' | 'minimumFractionDigits' | 'useGrouping'>;

const numberFormats = new Map<string, Intl.NumberFormat>();

/**
 * A number format made once per language and shape: making one is costly in
 * some JavaScript engines (a document formats thousands of numbers).
 */
export function numberFormat(locale: string, shape: NumberShape): Intl.NumberFormat {
  const key = [locale, shape.maximumSignificantDigits, shape.maximumFractionDigits, shape.minimumFractionDigits, shape.useGrouping].join('|');
  let format = numberFormats.get(key);
  if (format === undefined) {
    format = new Intl.NumberFormat(locale, shape);
    numberFormats.set(key, format);
  }
  return format;
}

export function formatQuantity(value: Maybe, quantity: Quantity, system: UnitSystem, options: FormatQuantityOptions = {}): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '—';
  const shown = toDisplayUnits(value, quantity, system);
  if (!Number.isFinite(shown)) return '—';
  const digits = clampDigits(
    options.maximumFractionDigits ?? (quantity === 'volume' ? 3 : quantity === 'floorArea' || system === 'imperial' ? 2 : 1),
  );
  const minimum = Math.min(clampDigits(options.minimumFractionDigits ?? 0), digits);
  const grouping = options.useGrouping !== false;
  const locale = options.locale ?? 'en';
  const tiny = shown !== 0 && Math.abs(shown) < 0.5 * 10 ** -digits;
  const format = tiny
    ? numberFormat(locale, { maximumSignificantDigits: 2, useGrouping: grouping })
    : numberFormat(locale, { maximumFractionDigits: digits, minimumFractionDigits: minimum, useGrouping: grouping });
  let text = format.format(Object.is(shown, -0) ? 0 : shown);
  if (NEGATIVE_ZERO.test(text)) text = text.slice(1);
  return options.withUnit === false ? text : `${text} ${unitLabel(quantity, system)}`;
}

function clampDigits(digits: number): number {
  return Number.isFinite(digits) ? Math.min(20, Math.max(0, Math.trunc(digits))) : 0;
}

export interface FormatQuantityInputOptions {
  precision?: number | undefined;
  min?: number | undefined;
  max?: number | undefined;
}

export function formatQuantityInput(value: Maybe, quantity: Quantity, system: UnitSystem, options: FormatQuantityInputOptions = {}): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '';
  if (system === 'metric') return plain(value);
  const shown = toDisplayUnits(value, quantity, system);
  if (!Number.isFinite(shown)) return '';
  const precision = Math.min(12, Math.max(0, Math.trunc(options.precision ?? 6)));
  let rounded = roundTo(shown, precision);
  const min = options.min === undefined ? undefined : toDisplayUnits(options.min, quantity, system);
  const max = options.max === undefined ? undefined : toDisplayUnits(options.max, quantity, system);
  if (
    (shown !== 0 && rounded === 0) ||
    (min !== undefined && value >= options.min! && rounded < min) ||
    (max !== undefined && value <= options.max! && rounded > max)
  ) {
    rounded = shown;
  }
  return plain(rounded);
}

function plain(value: number): string {
  return Object.is(value, -0) ? '0' : String(value);
}

export function roundTo(value: number, decimals: number): number {
  const rounded = Number(value.toFixed(decimals));
  return Object.is(rounded, -0) ? 0 : rounded;
}

export type ParsedQuantity = { kind: 'value'; value: number } | { kind: 'empty' } | { kind: 'invalid' };

const NUMBER_TEXT = /^[+-]?(?:\d+(?:[.,]\d*)?|[.,]\d+)(?:[eE][+-]?\d+)?$/;

/** Strict: no grouping separators, units or inner blanks; "," or "." as the decimal mark. */
export function parseQuantityInput(text: string, quantity: Quantity, system: UnitSystem): ParsedQuantity {
  const trimmed = text.trim();
  if (trimmed === '') return { kind: 'empty' };
  if (!NUMBER_TEXT.test(trimmed)) return { kind: 'invalid' };
  const number = Number(trimmed.replace(',', '.'));
  if (!Number.isFinite(number)) return { kind: 'invalid' };
  const stored = fromDisplayUnits(number, quantity, system);
  return Number.isFinite(stored) ? { kind: 'value', value: stored } : { kind: 'invalid' };
}
