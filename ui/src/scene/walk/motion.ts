// Walking: the distance of a frame, its direction from the yaw, the bounds of
// the body and the units that block the way. A frame moves one axis at a time
// so that a walker pressed against a face slides along it.
import type { SceneBody } from '../types';
import type { Pose } from './pose';

export interface Drive {
  /** Each −1 … 1: held(forward) − held(backward) and so on. */
  readonly forward: number;
  readonly right: number;
  readonly up: number;
  readonly fast: boolean;
}

/** An obstacle in the scene frame (metres). */
export interface Obstacle {
  readonly minX: number;
  readonly minY: number;
  readonly minZ: number;
  readonly maxX: number;
  readonly maxY: number;
  readonly maxZ: number;
}

export const WALK_M_PER_S = 1.8;
export const FAST_M_PER_S = 4;
/** A longer frame (a tab in the background, a slow machine) moves no further than this. */
export const LONGEST_FRAME_S = 0.05;
/** The eye keeps this far from every unit face. */
export const MARGIN_M = 0.12;
/** How far the walker may step out of the door. */
export const OUTSIDE_M = 2;

interface Placed {
  readonly x: number;
  readonly y: number;
  readonly z: number;
  readonly length: number;
  readonly width: number;
  readonly height: number;
}

/** A placement's box (body cm) in the scene frame, grown by the margin. */
export function obstacleOf(body: SceneBody, p: Placed): Obstacle {
  const minX = p.x / 100 - body.length / 2;
  const minY = p.z / 100;
  const minZ = p.y / 100 - body.width / 2;
  return {
    minX: minX - MARGIN_M,
    minY: minY - MARGIN_M,
    minZ: minZ - MARGIN_M,
    maxX: minX + p.length / 100 + MARGIN_M,
    maxY: minY + p.height / 100 + MARGIN_M,
    maxZ: minZ + p.width / 100 + MARGIN_M,
  };
}

function blocks(o: Obstacle, x: number, y: number, z: number): boolean {
  return x > o.minX && x < o.maxX && y > o.minY && y < o.maxY && z > o.minZ && z < o.maxZ;
}

export interface Bounds {
  readonly minX: number;
  readonly maxX: number;
  readonly minY: number;
  readonly maxY: number;
  readonly minZ: number;
  readonly maxZ: number;
}

export function walkBounds(body: SceneBody): Bounds {
  const L = body.length;
  const W = body.width;
  const H = body.height;
  const floorEye = Math.min(0.2, H / 3);
  return {
    minX: -L / 2 + Math.min(MARGIN_M, L / 4),
    maxX: L / 2 + OUTSIDE_M,
    minY: floorEye,
    maxY: Math.max(floorEye, H - MARGIN_M),
    minZ: -W / 2 + Math.min(MARGIN_M, W / 4),
    maxZ: W / 2 - Math.min(MARGIN_M, W / 4),
  };
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** One frame of walking; `seconds` is the frame time. */
export function walk(pose: Pose, drive: Drive, seconds: number, body: SceneBody, obstacles: readonly Obstacle[]): Pose {
  const dt = Number.isFinite(seconds) && seconds > 0 ? Math.min(seconds, LONGEST_FRAME_S) : 0;
  const d = dt * (drive.fast ? FAST_M_PER_S : WALK_M_PER_S);
  let forward = drive.forward;
  let right = drive.right;
  const flat = Math.hypot(forward, right);
  if (flat > 1) {
    forward /= flat;
    right /= flat;
  }
  const sin = Math.sin(pose.yaw);
  const cos = Math.cos(pose.yaw);
  const change = {
    x: (-sin * forward + cos * right) * d,
    y: drive.up * d,
    z: (-cos * forward - sin * right) * d,
  };
  const bounds = walkBounds(body);
  // A walker that starts inside a unit (a unit placed on the eye) must be able to leave it.
  const remaining = obstacles.filter((o) => !blocks(o, pose.x, pose.y, pose.z));
  const free = (x: number, y: number, z: number) => !remaining.some((o) => blocks(o, x, y, z));
  let { x, y, z } = pose;
  const nx = clamp(x + change.x, bounds.minX, bounds.maxX);
  if (free(nx, y, z)) x = nx;
  const ny = clamp(y + change.y, bounds.minY, bounds.maxY);
  if (free(x, ny, z)) y = ny;
  const nz = clamp(z + change.z, bounds.minZ, bounds.maxZ);
  if (free(x, y, nz)) z = nz;
  return { ...pose, x, y, z };
}
