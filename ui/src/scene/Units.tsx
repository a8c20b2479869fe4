// The units: one mesh each below the batching threshold, instanced batches above it.
import { memo, useEffect, useLayoutEffect, useMemo, useState } from 'react';
import { useThree } from '@react-three/fiber';
import { Edges } from '@react-three/drei';
import {
  BoxGeometry,
  Color,
  CylinderGeometry,
  Euler,
  InstancedBufferAttribute,
  InstancedMesh,
  Matrix4,
  MeshStandardMaterial,
  Quaternion,
  Vector3,
  type Object3D,
  type WebGLRenderer,
} from 'three';
import type { CargoItem, Placement } from '../engine';
import { COLORS, batchCapacity, palletItemOpacity, unitLook, type DisplayState } from './drawing';
import { boxCenter, boxExtents, type Vec3 } from './frame';
import { unitShape, type BatchGroup } from './batches';

export { unitShape } from './batches';
import { palletItemBoxes } from './pallet-boxes';
import type { SceneBody } from './types';
import { whenIdle, type Cancel } from '../idle';

/** Ref callback adding a pickable object; React calls its returned cleanup on removal. */
export type Register = (object: Object3D | null) => void | (() => void);

const v = (p: Vec3) => p as [number, number, number];

export interface UnitMeshProps {
  readonly body: SceneBody;
  readonly placement: Placement;
  readonly row: CargoItem | undefined;
  readonly state: DisplayState;
  readonly withPalletItems: boolean;
  readonly register: Register;
}

/** One unit drawn by itself: its shape with edges, and a pallet row's deck and items. */
export const UnitMesh = memo(function UnitMesh({ body, placement, row, state, withPalletItems, register }: UnitMeshProps) {
  const shape = unitShape(body, placement, row);
  const look = unitLook(row, state, false);
  const pallet = Boolean(row?.pallet);
  const items = useMemo(() => (withPalletItems && row ? palletItemBoxes(row, placement) : []), [withPalletItems, row, placement]);
  return (
    <group>
      <mesh
        ref={register}
        position={v(shape.position)}
        rotation={v(shape.rotation)}
        castShadow={!pallet}
        receiveShadow
        userData={{ pick: 'unit', placement }}
      >
        {shape.kind === 'cylinder' ? (
          <cylinderGeometry args={[shape.scale[0] / 2, shape.scale[0] / 2, shape.scale[1], 24]} />
        ) : (
          <boxGeometry args={v(shape.scale)} />
        )}
        <meshStandardMaterial color={look.color} roughness={0.7} transparent opacity={look.opacity} depthWrite={!pallet} />
        {!pallet && <Edges threshold={24} color={look.edgeColor} lineWidth={look.edgeWidth} />}
      </mesh>
      {items.map((item) => (
        <mesh key={item.id} position={v(boxCenter(body, item))} raycast={() => null} castShadow receiveShadow>
          <boxGeometry args={v(boxExtents(item).map((e) => e - 0.006) as unknown as Vec3)} />
          <meshStandardMaterial color={item.color} roughness={0.8} transparent opacity={palletItemOpacity(state)} />
          <Edges threshold={24} color={state.selected ? COLORS.palletEdgeSelected : COLORS.palletEdge} lineWidth={0.6} />
        </mesh>
      ))}
    </group>
  );
});

const unitBox = new BoxGeometry(1, 1, 1);
const unitCylinder = new CylinderGeometry(0.5, 0.5, 1, 24);
const matrix = new Matrix4();
const quaternion = new Quaternion();
const euler = new Euler();
const position = new Vector3();
const scale = new Vector3();
const color = new Color();

/** A batch's instanced mesh: its material, colour buffer and shadows follow the opacity. */
function batchMesh(kind: 'box' | 'cylinder', opacity: number, capacity: number): InstancedMesh {
  const material = new MeshStandardMaterial({
    roughness: 0.7,
    transparent: opacity < 1,
    opacity,
    depthWrite: opacity > 0.1,
  });
  const created = new InstancedMesh(kind === 'box' ? unitBox : unitCylinder, material, capacity);
  created.instanceColor = new InstancedBufferAttribute(new Float32Array(capacity * 3), 3);
  created.castShadow = opacity > 0.1;
  created.receiveShadow = true;
  return created;
}

/** One instanced mesh per group; buffers sized once for a full project. */
export const Batch = memo(function Batch({ group, register }: { group: BatchGroup; register: Register }) {
  const invalidate = useThree((s) => s.invalidate);
  const [capacity, setCapacity] = useState(() => batchCapacity(group.instances.length));
  if (group.instances.length > capacity) setCapacity(batchCapacity(group.instances.length));
  const mesh = useMemo(() => batchMesh(group.kind, group.opacity, capacity), [group.kind, group.opacity, capacity]);

  useLayoutEffect(() => () => (mesh.material as MeshStandardMaterial).dispose(), [mesh]);

  useLayoutEffect(() => {
    group.instances.forEach((instance, i) => {
      const s = instance.shape;
      euler.set(s.rotation[0], s.rotation[1], s.rotation[2]);
      quaternion.setFromEuler(euler);
      matrix.compose(position.set(...s.position), quaternion, scale.set(...s.scale));
      mesh.setMatrixAt(i, matrix);
      mesh.setColorAt(i, color.set(instance.color));
    });
    mesh.count = group.instances.length;
    mesh.instanceMatrix.needsUpdate = true;
    if (mesh.instanceColor) mesh.instanceColor.needsUpdate = true;
    mesh.computeBoundingSphere();
    mesh.computeBoundingBox();
    mesh.userData = group.pickable ? { pick: 'batch', placements: group.instances.map((i) => i.placement) } : {};
    invalidate();
  }, [mesh, group, invalidate]);

  return <primitive object={mesh} ref={group.pickable ? register : undefined} />;
});

/** Renderers whose batched drawing has been compiled ahead. */
const warmed = new WeakSet<WebGLRenderer>();

/** Runs `task` in a task of its own, after this one. */
function afterThisTask(task: () => void): Cancel {
  const handle = setTimeout(task, 0);
  return () => clearTimeout(handle);
}

/**
 * Compiles the shader programs of the batched drawing (an opaque batch's
 * surface, then its shadow depth) in two tasks of their own, one program
 * each, from the first idle moment while the view shows a small plan: under a software rasteriser each takes a large
 * part of a second, and the first frame of a large plan (a workspace being
 * opened) would otherwise pay for both at once. The stand-in batch has one
 * instance of no size, is drawn in a single frame each time and removed; its
 * material is kept, since disposing it would release the programs again.
 */
export function BatchWarmUp() {
  const gl = useThree((s) => s.gl);
  const scene = useThree((s) => s.scene);
  const get = useThree((s) => s.get);
  useEffect(() => {
    if (warmed.has(gl)) return;
    const mesh = batchMesh('box', 1, 1);
    mesh.setMatrixAt(0, new Matrix4().makeScale(0, 0, 0));
    mesh.frustumCulled = false;
    // The surface first, then (casting shadows) the depth pass: one program a frame.
    const steps = [false, true];
    let cancel: Cancel = () => undefined;
    // The first waits for an idle moment; the second follows in the next task.
    const step = (index: number) => {
      const at = index === 0 ? whenIdle : afterThisTask;
      cancel = at(() => {
        mesh.castShadow = steps[index]!;
        scene.add(mesh);
        try {
          gl.render(scene, get().camera);
        } finally {
          scene.remove(mesh);
        }
        if (index + 1 < steps.length) {
          step(index + 1);
        } else {
          warmed.add(gl);
          // Mirrored for automated checks, like the drawing mode.
          gl.domElement.dataset.batchProgramsReady = 'true';
        }
      });
    };
    step(0);
    return () => {
      cancel();
      scene.remove(mesh);
    };
  }, [gl, scene, get]);
  return null;
}
