// How units are drawn: one by one, or batched once a plan is large; which unit
// is the focus; which units carry labels; how each unit looks.
import { PLANNING_LIMITS, type CargoItem, type Placement } from '../engine';
import type { SceneEditor } from './types';

export const BATCH_THRESHOLD = 256;
export const BATCH_LABEL_LIMIT = 12;

export type RenderMode = 'instanced' | 'individual';

/** Units of the project, a pallet row counting its items plus two per pallet. */
export function countedUnits(cargo: readonly CargoItem[]): number {
  let total = 0;
  for (const row of cargo) {
    const quantity = Number.isFinite(row.quantity) && row.quantity > 0 ? row.quantity : 0;
    total += row.pallet ? quantity * (row.pallet.items.length + 2) : quantity;
  }
  return total;
}

export function renderMode(cargo: readonly CargoItem[], placements: readonly Placement[]): RenderMode {
  return countedUnits(cargo) >= BATCH_THRESHOLD || placements.length >= BATCH_THRESHOLD ? 'instanced' : 'individual';
}

/** The selected unit, or when none is selected the first unit of the selected row. */
export function focusPlacement(placements: readonly Placement[], selected: string | null, selectedCargo: string | null): Placement | null {
  if (selected !== null) return placements.find((p) => p.unitId === selected) ?? null;
  if (selectedCargo !== null) return placements.find((p) => p.cargoId === selectedCargo) ?? null;
  return null;
}

/**
 * Labelled units in batch mode: the focus unit first, then, with labels on and
 * not editing, every k-th placement from the start until twelve are taken.
 */
export function batchLabelSample(placements: readonly Placement[], focus: Placement | null, labels: boolean, editing: boolean): Placement[] {
  const sample: Placement[] = focus ? [focus] : [];
  if (!labels || editing) return sample;
  const n = placements.length;
  const k = Math.max(1, Math.ceil(n / Math.max(1, BATCH_LABEL_LIMIT - sample.length)));
  for (let i = 0; i < n && sample.length < BATCH_LABEL_LIMIT; i += k) {
    const placement = placements[i]!;
    if (placement !== focus) sample.push(placement);
  }
  return sample;
}

export function editingOn(editor: SceneEditor | undefined): boolean {
  return editor !== undefined && editor.enabled;
}

export interface DisplayState {
  readonly active: boolean;
  readonly selected: boolean;
  readonly muted: boolean;
}

export interface SelectionInput {
  readonly selected: string | null;
  readonly selectedCargo: string | null;
  readonly editor?: SceneEditor | undefined;
}

export function unitDisplayState(placement: Placement, input: SelectionInput): DisplayState {
  const { selected, selectedCargo } = input;
  const active = placement.unitId === selected || (selected === null && selectedCargo !== null && placement.cargoId === selectedCargo);
  const draft = editingOn(input.editor) ? input.editor!.draft : null;
  const isSelected = active && draft === null;
  const muted = draft !== null ? draft.unitId === placement.unitId : !active && (selected !== null || selectedCargo !== null);
  return { active, selected: isSelected, muted };
}

export const COLORS = {
  background: '#f1f3ef',
  selected: '#f4b85e',
  selectedEdge: '#173d35',
  edge: '#5d655f',
  palletEdgeSelected: '#173d35',
  palletEdge: '#667969',
  floor: '#d2c4a7',
  floorEditing: '#dce6d4',
  floorEdge: '#a8aa98',
  boards: '#b5ad96',
  outline: '#879b92',
  closedWall: '#b4c1b8',
  sideWall: '#c6d0c5',
  roof: '#dbe1d8',
  gridMinor: '#8fa995',
  gridMajor: '#537760',
  door: '#56859c',
  axisX: '#b36d46',
  axisY: '#638b5e',
  axisZ: '#65859e',
  groundGrid: '#d9ded6',
  groundGrid2: '#e4e8df',
  labelSelected: '#244d3d',
  label: '#fffff2',
  labelTextSelected: '#ffffff',
  labelText: '#586f44',
} as const;

export interface UnitLook {
  readonly color: string;
  readonly opacity: number;
  readonly edgeColor: string;
  readonly edgeWidth: number;
}

/** Surface colour, opacity and edges of a unit's main shape. */
export function unitLook(row: Pick<CargoItem, 'color' | 'pallet'> | undefined, state: DisplayState, batched: boolean): UnitLook {
  const color = state.selected ? COLORS.selected : (row?.color ?? '#9aa5a0');
  const opacity = row?.pallet ? 0.045 : state.muted ? 0.18 : batched ? 1 : 0.97;
  return state.selected
    ? { color, opacity, edgeColor: COLORS.selectedEdge, edgeWidth: 2 }
    : { color, opacity, edgeColor: COLORS.edge, edgeWidth: 0.6 };
}

export function palletItemOpacity(state: DisplayState): number {
  return state.muted ? 0.18 : 0.98;
}

// Row names are user text: a Map answers only its own keys, never an object member.
const SHORT_NAMES: ReadonlyMap<string, string> = new Map([
  ['Storage systems', 'Storage'],
  ['Knife Pleating Machine', 'Knife'],
  ['Fiberglass Paper', 'Paper'],
]);

/** The row's name, " · #" and the unit's step; `shorten` for unselected units drawn one by one. */
export function unitLabelText(name: string, step: number, shorten: boolean): string {
  const shown = shorten ? (SHORT_NAMES.get(name) ?? name) : name;
  return `${shown} · #${step}`;
}

/** Batch key: shape, opacity and whether the instances can be picked. */
export function batchKey(shape: 'box' | 'cylinder', opacity: number, pickable: boolean): string {
  return `${shape}:${opacity}:${pickable}`;
}

/** Instance buffers hold twice the project limit, so a growing plan needs none new. */
export function batchCapacity(groupSize: number): number {
  return Math.max(2 * PLANNING_LIMITS.maxProjectUnits, groupSize);
}

/** A click counts only when the pointer moved at most this many pixels since the press. */
export const CLICK_TOLERANCE = 3;

export function isClick(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) <= CLICK_TOLERANCE;
}
