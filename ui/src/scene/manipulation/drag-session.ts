// The life of one move-tool drag as a pure state machine: the component feeds
// it pointer moves, frames, releases and cancels, and carries out the effects
// it answers with. Positions reach the editor at most once per frame, since
// each one costs the editor a full check.
import { dragPosition, intersectPlane, type DragView, type Plane, type Ray } from './drag';
import { samePosition, type BoxLike, type PositionPatch, type Vec3 } from './frame';

/** What the drag must still hold to go on: compared with what it started under. */
export interface DragContext {
  readonly editing: boolean;
  readonly selected: string | null;
  /** Compared by identity: a new list means the plan changed under the drag. */
  readonly placements: readonly unknown[];
  readonly view: DragView;
}

export interface DragRecord {
  readonly pointerId: number;
  readonly unitId: string;
  readonly start: BoxLike;
  readonly placements: readonly unknown[];
  readonly startPoint: Vec3;
  readonly plane: Plane;
  readonly view: DragView;
  readonly step: number;
  readonly last: PositionPatch;
}

export interface DragState {
  readonly drag: DragRecord | null;
  /** The latest position not yet sent. */
  readonly pending: PositionPatch | null;
  /** A frame callback is booked. */
  readonly scheduled: boolean;
}

export type DragEffect =
  | { readonly kind: 'begin'; readonly pointerId: number }
  | { readonly kind: 'draft'; readonly patch: PositionPatch }
  | { readonly kind: 'schedule' }
  | { readonly kind: 'end'; readonly pointerId: number };

export interface DragStep {
  readonly state: DragState;
  readonly effects: readonly DragEffect[];
}

export const idle: DragState = Object.freeze({ drag: null, pending: null, scheduled: false });

export interface DragStart {
  readonly pointerId: number;
  readonly unitId: string;
  readonly start: BoxLike;
  readonly placements: readonly unknown[];
  readonly plane: Plane | null;
  readonly ray: Ray;
  readonly view: DragView;
  readonly step: number;
}

/** Starts a drag; none when one is running or the ray misses the plane. */
export function beginDrag(state: DragState, start: DragStart): DragStep {
  if (state.drag !== null || start.plane === null) return { state, effects: [] };
  const startPoint = intersectPlane(start.ray, start.plane);
  if (startPoint === null) return { state, effects: [] };
  const { x, y, z } = start.start;
  const drag: DragRecord = {
    pointerId: start.pointerId,
    unitId: start.unitId,
    start: start.start,
    placements: start.placements,
    startPoint,
    plane: start.plane,
    view: start.view,
    step: start.step,
    last: { x, y, z },
  };
  return { state: { drag, pending: null, scheduled: state.scheduled }, effects: [{ kind: 'begin', pointerId: start.pointerId }] };
}

function unchanged(drag: DragRecord, context: DragContext): boolean {
  return context.editing && context.selected === drag.unitId && context.placements === drag.placements && context.view === drag.view;
}

function ended(state: DragState, drag: DragRecord, before: readonly DragEffect[] = []): DragStep {
  return { state: { drag: null, pending: null, scheduled: state.scheduled }, effects: [...before, { kind: 'end', pointerId: drag.pointerId }] };
}

/** A pointer move; `ray` is the pointer's ray in the scene frame. */
export function moveDrag(state: DragState, pointerId: number, ray: Ray, context: DragContext): DragStep {
  const drag = state.drag;
  if (drag === null || pointerId !== drag.pointerId) return { state, effects: [] };
  if (!unchanged(drag, context)) return ended(state, drag);
  const point = intersectPlane(ray, drag.plane);
  if (point === null) return { state, effects: [] };
  const position = dragPosition(drag.view, drag.start, drag.startPoint, point, drag.step);
  if (samePosition(position, drag.last)) return { state, effects: [] };
  const next: DragState = { drag: { ...drag, last: position }, pending: position, scheduled: true };
  return { state: next, effects: state.scheduled ? [] : [{ kind: 'schedule' }] };
}

/** The booked frame: sends the latest position. */
export function frameDrag(state: DragState): DragStep {
  const effects: DragEffect[] = state.pending === null ? [] : [{ kind: 'draft', patch: state.pending }];
  return { state: { drag: state.drag, pending: null, scheduled: false }, effects };
}

/** The pointer was released: a pending position goes at once, then the drag ends. */
export function releaseDrag(state: DragState, pointerId: number): DragStep {
  const drag = state.drag;
  if (drag === null || pointerId !== drag.pointerId) return { state, effects: [] };
  const send: DragEffect[] = state.pending === null ? [] : [{ kind: 'draft', patch: state.pending }];
  return ended(state, drag, send);
}

/**
 * Cancelled by the user (Escape, lost capture, pointer cancel, window blur):
 * the pending position is dropped and, when nothing changed under the drag,
 * the ghost goes back to where it began.
 */
export function cancelDrag(state: DragState, context: DragContext): DragStep {
  const drag = state.drag;
  if (drag === null) return { state, effects: [] };
  const { x, y, z } = drag.start;
  return ended(state, drag, unchanged(drag, context) ? [{ kind: 'draft', patch: { x, y, z } }] : []);
}

/** Ended from outside (the editor's cancel counter, a new selection, plan or view): nothing is restored. */
export function abandonDrag(state: DragState): DragStep {
  const drag = state.drag;
  if (drag === null) return { state, effects: [] };
  return ended(state, drag);
}

/** Whether the drag must be abandoned under this context. */
export function dragOutdated(state: DragState, context: DragContext): boolean {
  return state.drag !== null && !unchanged(state.drag, context);
}
