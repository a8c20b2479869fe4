// The cargo form's rules on its own draft: shape, rotation, mass centre and
// the checks of a submit. Kept apart from the component so each rule is a
// plain function of the draft.
import { rotationKind, type CargoItem, type Point3 } from '../../engine';
import { CARGO_NAME_MAX_LENGTH, CARGO_NOTE_MAX_LENGTH } from '../../workspace';

export const MAX_QUANTITY = 2500;
export const MIN_SIZE = 0.1;
export const MAX_SIZE = 100_000;
export const MAX_TOP_LOAD = 100_000_000;
export const NAME_LIMIT = CARGO_NAME_MAX_LENGTH;
export const NOTE_LIMIT = CARGO_NOTE_MAX_LENGTH;

export type ShapeChoice = 'box' | 'bucket' | 'roll';

/** A row being edited: sizes may be empty, the quantity may be any number typed. */
export type CargoDraft = Omit<CargoItem, 'length' | 'width' | 'height'> & {
  readonly length: number | null;
  readonly width: number | null;
  readonly height: number | null;
};

export const draftOf = (row: CargoItem): CargoDraft => row;

export function shapeChoiceOf(draft: Pick<CargoDraft, 'shape' | 'cylinderKind'>): ShapeChoice {
  if (draft.shape === 'box') return 'box';
  return draft.cylinderKind === 'roll' ? 'roll' : 'bucket';
}

function without<T extends object, K extends keyof T>(value: T, key: K): Omit<T, K> {
  const { [key]: _dropped, ...rest } = value;
  return rest;
}

/** Buckets stand upright and turn only on the floor; rolls turn freely; both have width = diameter. */
export function withShape(draft: CargoDraft, choice: ShapeChoice): CargoDraft {
  if (choice === 'box') return { ...without(draft, 'cylinderKind'), shape: 'box' };
  const round = { ...draft, shape: 'cylinder' as const, width: draft.length };
  return choice === 'bucket'
    ? { ...round, cylinderKind: 'bucket', rotation: 'horizontal', upright: true }
    : { ...round, cylinderKind: 'roll', rotation: 'all', upright: false };
}

/** A cylinder's width follows its diameter while it is typed, so a later switch to a box keeps it. */
export function withLength(draft: CargoDraft, length: number | null): CargoDraft {
  return draft.shape === 'cylinder' ? { ...draft, length, width: length } : { ...draft, length };
}

export function withRotation(draft: CargoDraft, rotation: 'horizontal' | 'all'): CargoDraft {
  return { ...draft, rotation, upright: rotation === 'horizontal' };
}

/** Ticking sets the centre to the middle of the package; unticking removes it. */
export function withMassCenterKnown(draft: CargoDraft, known: boolean): CargoDraft {
  if (!known) return without(draft, 'massCenter');
  const half = (value: number | null) => (value ?? 0) / 2;
  return { ...draft, massCenter: { x: half(draft.length), y: half(draft.width), z: half(draft.height) } };
}

export function withMassCenterAxis(draft: CargoDraft, axis: keyof Point3, value: number | null): CargoDraft {
  const centre = draft.massCenter ?? { x: 0, y: 0, z: 0 };
  return { ...draft, massCenter: { ...centre, [axis]: value ?? 0 } };
}

export function withBearingArea(draft: CargoDraft, area: number | null): CargoDraft {
  return area === null ? without(draft, 'bearingArea') : { ...draft, bearingArea: area };
}

/** The support area is entered for a row that has one, or for a box that keeps its top up. */
export function bearingAreaEnabled(draft: CargoDraft): boolean {
  if (draft.bearingArea !== undefined) return true;
  return draft.shape === 'box' && rotationKind(draft as CargoItem) === 'horizontal';
}

const positive = (value: number | null): value is number => value !== null && Number.isFinite(value) && value > 0;

/** The row a submit saves, or null when the name, sizes, quantity or weight do not pass. */
export function submittedRow(draft: CargoDraft): CargoItem | null {
  const name = draft.name.trim();
  const { length, width, height, quantity, weight } = draft;
  const round = draft.shape === 'cylinder';
  if (name === '' || !positive(length) || !positive(round ? length : width) || !positive(height)) return null;
  if (!Number.isInteger(quantity) || quantity < 1 || quantity > MAX_QUANTITY) return null;
  if (weight !== null && !(Number.isFinite(weight) && weight >= 0)) return null;
  const row: CargoItem = { ...draft, name, length, width: round ? length : (width as number), height };
  if (!round) return row;
  return row.cylinderKind === 'roll' ? row : { ...row, cylinderKind: 'bucket', rotation: 'horizontal', upright: true };
}
