// The walker's pose and how it turns. Scene frame: metres, body centred on the
// origin, door end at x = +L/2, floor at y = 0.
import type { SceneBody } from '../types';

export interface Pose {
  readonly x: number;
  readonly y: number;
  readonly z: number;
  readonly yaw: number;
  readonly pitch: number;
}

export const FIELD_OF_VIEW_DEG = 70;
export const NEAR_M = 0.02;
export const FAR_M = 150;
const LOOK_RAD_PER_PX = 0.0025;
const PITCH_LIMIT = Math.PI / 2 - 0.06;

/** Standing 0.75 m outside the door at eye height, looking into the body. */
export function startPose(body: SceneBody): Pose {
  return {
    x: body.length / 2 + 0.75,
    y: Math.min(1.6, Math.max(0.2, body.height - 0.15)),
    z: 0,
    yaw: Math.PI / 2,
    pitch: -0.28,
  };
}

/** Turns by a pointer movement of (dx, dy) pixels; never over the top or under the feet. */
export function look(pose: Pose, dx: number, dy: number): Pose {
  if (!Number.isFinite(dx) || !Number.isFinite(dy)) return pose;
  const pitch = Math.min(PITCH_LIMIT, Math.max(-PITCH_LIMIT, pose.pitch - LOOK_RAD_PER_PX * dy));
  return { ...pose, yaw: pose.yaw - LOOK_RAD_PER_PX * dx, pitch };
}

/** The pose as canvas attribute values, four decimals each. */
export function poseAttributes(pose: Pose): Record<'x' | 'y' | 'z' | 'yaw' | 'pitch', string> {
  const f = (v: number) => {
    const text = v.toFixed(4);
    return text === '-0.0000' ? '0.0000' : text;
  };
  return { x: f(pose.x), y: f(pose.y), z: f(pose.z), yaw: f(pose.yaw), pitch: f(pose.pitch) };
}
