// The scene frame in metres (Y up, body centred on the origin, door end towards
// +x) against the body frame of the records (centimetres from the corner at the
// closed end, floor and side Y = 0). Everything the pointer gives is in the
// scene frame; everything the editor takes is in the body frame.
import type { Equipment, Placement } from '../../engine';

export { roundToStep } from '../frame';

export interface Vec3 {
  readonly x: number;
  readonly y: number;
  readonly z: number;
}

export type Body = Pick<Equipment, 'length' | 'width' | 'height' | 'gap'>;
export type BoxLike = Pick<Placement, 'x' | 'y' | 'z' | 'length' | 'width' | 'height'>;

/** Position change of a draft, body frame, centimetres. */
export interface PositionPatch {
  readonly x: number;
  readonly y: number;
  readonly z: number;
}

export function vec(x: number, y: number, z: number): Vec3 {
  return { x, y, z };
}

/**
 * A point given as (along the length, up, across the width) in metres from
 * the body's corner, moved into the scene frame.
 */
export function fromCorner(body: Body, along: number, up: number, across: number): Vec3 {
  return { x: along - body.length / 200, y: up, z: across - body.width / 200 };
}

/** A body point (cm) in the scene frame. */
export function bodyToScene(body: Body, x: number, y: number, z: number): Vec3 {
  return fromCorner(body, x / 100, z / 100, y / 100);
}

/** A box's centre in the scene frame. */
export function boxCentre(body: Body, box: BoxLike): Vec3 {
  return bodyToScene(body, box.x + box.length / 2, box.y + box.width / 2, box.z + box.height / 2);
}

export function samePosition(a: PositionPatch, b: PositionPatch): boolean {
  return a.x === b.x && a.y === b.y && a.z === b.z;
}
