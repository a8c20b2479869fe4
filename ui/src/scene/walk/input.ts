// What the walk-through listens to, reduced to plain values: physical key
// codes to movement, held keys and actions to a drive, look drags and taps.
import type { Drive } from './motion';

export type MoveAction = 'forward' | 'backward' | 'left' | 'right' | 'up' | 'down';
export type WalkAction = MoveAction | 'look' | 'reset' | 'stop';

export const MOVE_ACTIONS: readonly MoveAction[] = ['forward', 'backward', 'left', 'right', 'up', 'down'];

/** Custom event on the canvas, detail {action, active}. */
export const WALK_EVENT = 'tessmorvelle:first-person';
/** Plain event on the canvas: act at the crosshair. */
export const PLACE_EVENT = 'tessmorvelle:first-person-place';

export interface WalkEventDetail {
  readonly action: WalkAction;
  /** False releases a held movement action; anything else presses it. */
  readonly active?: boolean;
}

const KEY_ACTIONS: Readonly<Record<string, MoveAction>> = Object.freeze({
  KeyW: 'forward',
  ArrowUp: 'forward',
  KeyS: 'backward',
  ArrowDown: 'backward',
  KeyA: 'left',
  ArrowLeft: 'left',
  KeyD: 'right',
  ArrowRight: 'right',
  KeyE: 'up',
  KeyQ: 'down',
});

export type KeyMeaning = { readonly kind: 'move'; readonly action: MoveAction } | { readonly kind: 'fast' } | { readonly kind: 'home' } | { readonly kind: 'escape' } | null;

export function keyMeaning(code: string): KeyMeaning {
  if (Object.hasOwn(KEY_ACTIONS, code)) return { kind: 'move', action: KEY_ACTIONS[code]! };
  if (code === 'ShiftLeft' || code === 'ShiftRight') return { kind: 'fast' };
  if (code === 'Home') return { kind: 'home' };
  if (code === 'Escape') return { kind: 'escape' };
  return null;
}

export function isMoveAction(value: unknown): value is MoveAction {
  return typeof value === 'string' && (MOVE_ACTIONS as readonly string[]).includes(value);
}

const WALK_ACTIONS: readonly string[] = [...MOVE_ACTIONS, 'look', 'reset', 'stop'];

/** The detail of a walk event from anywhere on the page, or null when it is not one. */
export function walkEventDetail(detail: unknown): WalkEventDetail | null {
  if (typeof detail !== 'object' || detail === null) return null;
  const action: unknown = (detail as { action?: unknown }).action;
  if (typeof action !== 'string' || !WALK_ACTIONS.includes(action)) return null;
  const active: unknown = (detail as { active?: unknown }).active;
  return { action: action as WalkAction, active: active !== false };
}

/** Held movement from keys (by action) and from events (by action), with the fast flag. */
export function driveOf(keys: ReadonlySet<MoveAction>, actions: ReadonlySet<MoveAction>, fast: boolean): Drive {
  const held = (a: MoveAction) => (keys.has(a) || actions.has(a) ? 1 : 0);
  return {
    forward: held('forward') - held('backward'),
    right: held('right') - held('left'),
    up: held('up') - held('down'),
    fast,
  };
}

export function moving(drive: Drive): boolean {
  return drive.forward !== 0 || drive.right !== 0 || drive.up !== 0;
}

/** A touch that moved at most this many pixels and had no second finger is a tap. */
export const TAP_TOLERANCE_PX = 3;

export interface LookDrag {
  readonly pointerId: number;
  readonly lastX: number;
  readonly lastY: number;
  readonly travelled: number;
  readonly touch: boolean;
  /** A second finger joined: not a tap any more. */
  readonly multi: boolean;
}

export function startLook(pointerId: number, x: number, y: number, touch: boolean): LookDrag {
  return { pointerId, lastX: x, lastY: y, travelled: 0, touch, multi: false };
}

/** A move of the dragging pointer: the delta to look by and the drag after it. */
export function moveLook(drag: LookDrag, x: number, y: number): { dx: number; dy: number; drag: LookDrag } {
  const dx = x - drag.lastX;
  const dy = y - drag.lastY;
  return { dx, dy, drag: { ...drag, lastX: x, lastY: y, travelled: drag.travelled + Math.hypot(dx, dy) } };
}

/** Whether releasing the drag acts at the crosshair. */
export function isTap(drag: LookDrag): boolean {
  return drag.touch && !drag.multi && drag.travelled <= TAP_TOLERANCE_PX;
}

const IGNORED_TAGS = new Set(['INPUT', 'TEXTAREA', 'SELECT', 'BUTTON', 'DIALOG']);

/** Keys typed into a field or a dialog belong there, never to the walker. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (typeof Element === 'undefined' || !(target instanceof Element)) return false;
  if (IGNORED_TAGS.has(target.tagName)) return true;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return target.closest('dialog, [contenteditable=""], [contenteditable="true"]') !== null;
}

/** Camera attributes are written at most this often while moving. */
export const ATTRIBUTE_INTERVAL_MS = 80;
