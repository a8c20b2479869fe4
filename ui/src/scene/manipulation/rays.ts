// Rays and hit normals from three.js, in the scene frame.
import { Matrix3, Matrix4, Raycaster, Vector2, type Camera, type InstancedMesh, type Intersection } from 'three';
import type { Ray } from './drag';
import type { Vec3 } from './frame';

const ndc = new Vector2();
const caster = new Raycaster();

/** The pointer's ray through a client point of the canvas; null for a canvas without size. */
export function pointerRay(camera: Camera, canvas: HTMLElement, clientX: number, clientY: number): Ray | null {
  const rect = canvas.getBoundingClientRect();
  if (rect.width === 0 || rect.height === 0) return null;
  ndc.set(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
  caster.setFromCamera(ndc, camera);
  const { origin, direction } = caster.ray;
  return { origin: { x: origin.x, y: origin.y, z: origin.z }, direction: { x: direction.x, y: direction.y, z: direction.z } };
}

const world = new Matrix4();
const instance = new Matrix4();
const normalMatrix = new Matrix3();

/** The hit face's normal in the scene frame, turned with the instance for batched units. */
export function worldNormal(hit: Intersection): Vec3 | null {
  const face = hit.face;
  if (!face) return null;
  world.copy(hit.object.matrixWorld);
  const mesh = hit.object as InstancedMesh;
  if (mesh.isInstancedMesh && hit.instanceId !== undefined) {
    mesh.getMatrixAt(hit.instanceId, instance);
    world.multiply(instance);
  }
  const n = face.normal.clone().applyMatrix3(normalMatrix.getNormalMatrix(world)).normalize();
  return { x: n.x, y: n.y, z: n.z };
}

export function pointOf(hit: Intersection): Vec3 {
  return { x: hit.point.x, y: hit.point.y, z: hit.point.z };
}
