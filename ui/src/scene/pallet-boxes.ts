// The boxes of a pallet row's unit: its deck and every item standing on it, in
// body centimetres, turned with the placement's orientation.
import type { CargoItem, Placement } from '../engine';

export interface PalletBox {
  readonly id: string;
  readonly name: string;
  readonly color: string;
  readonly x: number;
  readonly y: number;
  readonly z: number;
  readonly length: number;
  readonly width: number;
  readonly height: number;
  readonly deck: boolean;
}

export const DECK_COLOR = '#b58c5a';

type Axis = 0 | 1 | 2;
interface Orientation {
  /** Row axis lying along body axis k. */
  readonly axes: readonly [Axis, Axis, Axis];
  /** +1 forward, -1 reversed, for body axis k. */
  readonly signs: readonly [number, number, number];
}

const LETTER: Readonly<Record<string, Axis>> = { x: 0, y: 1, z: 2 };
const ODD = new Set(['yxz', 'xzy', 'zyx']);

export function parseOrientation(code: string | undefined): Orientation | null {
  const match = /^([xyz]{3})(?::([+-]{3}))?$/.exec(code ?? 'xyz:+++');
  if (!match) return null;
  const letters = match[1]!;
  if (new Set(letters).size !== 3) return null;
  const signs = match[2] ?? (ODD.has(letters) ? '-++' : '+++');
  const axes = [...letters].map((c) => LETTER[c]!) as [Axis, Axis, Axis];
  return { axes, signs: [...signs].map((c) => (c === '-' ? -1 : 1)) as [number, number, number] };
}

const near = (a: number, b: number) => Math.abs(a - b) <= 0.001;

/** A placement without a code that lies turned a quarter on the floor reads as the swapped code. */
function orientationOf(row: Pick<CargoItem, 'length' | 'width'>, placement: Placement): Orientation | null {
  if (placement.orientationCode === undefined && !near(row.length, row.width) && near(placement.length, row.width) && near(placement.width, row.length)) {
    return parseOrientation('yxz:-++');
  }
  return parseOrientation(placement.orientationCode);
}

export function palletItemBoxes(row: CargoItem, placement: Placement): PalletBox[] {
  const pallet = row.pallet;
  if (!pallet) return [];
  const orientation = orientationOf(row, placement) ?? parseOrientation(undefined)!;
  const size: readonly [number, number, number] = [row.length, row.width, row.height];
  const origin: readonly [number, number, number] = [placement.x, placement.y, placement.z];
  // A box in row coordinates (corner and extents) mapped into the body.
  const place = (corner: readonly number[], extent: readonly number[]) => {
    const out = [0, 0, 0];
    const ext = [0, 0, 0];
    for (let k = 0; k < 3; k += 1) {
      const a = orientation.axes[k]!;
      const low = orientation.signs[k]! > 0 ? corner[a]! : size[a]! - corner[a]! - extent[a]!;
      out[k] = origin[k]! + low;
      ext[k] = extent[a]!;
    }
    return { x: out[0]!, y: out[1]!, z: out[2]!, length: ext[0]!, width: ext[1]!, height: ext[2]! };
  };
  const deck = pallet.spec.deckHeight;
  const boxes: PalletBox[] = [
    { id: `${placement.unitId}:deck`, name: row.name, color: DECK_COLOR, deck: true, ...place([0, 0, 0], [pallet.spec.length, pallet.spec.width, deck]) },
  ];
  for (const item of pallet.items) {
    const p = item.placement;
    boxes.push({
      id: `${placement.unitId}:${item.sourceCargoId}:${item.sourceInstance}`,
      name: item.cargo.name,
      color: item.cargo.color,
      deck: false,
      ...place([p.x, p.y, p.z + deck], [p.length, p.width, p.height]),
    });
  }
  return boxes;
}
