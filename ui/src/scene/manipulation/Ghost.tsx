// The ghost of the unit being edited, with its footprint, size lines and
// labels, and (with measurements on) its distances to the body.
import { forwardRef, useMemo } from 'react';
import { Edges } from '@react-three/drei';
import type { Mesh } from 'three';
import type { CargoItem, Equipment, Placement } from '../../engine';
import { useMeasurements, type UnitSystem } from '../../units';
import { unitLabelText } from '../drawing';
import { sceneBody, type Vec3 as Tuple } from '../frame';
import { Label } from '../Label';
import { unitShape } from '../Units';
import type { Vec3 } from './frame';
import {
  DISTANCE_COLOUR,
  DISTANCE_OPACITY,
  FOOTPRINT_OPACITY,
  GHOST_COLOURS,
  GHOST_OPACITY,
  ghostMarks,
  type MeasureLabel,
} from './ghost';
import { Segments } from './Segments';

export interface GhostProps {
  readonly equipment: Equipment;
  readonly draft: Placement;
  readonly row: CargoItem | undefined;
  readonly valid: boolean;
  /** Distances to the body (measure on, not the walk-through). */
  readonly distances: boolean;
  /** The mesh answers rays (move tool outside the walk-through). */
  readonly pickable: boolean;
  readonly unitSystem?: UnitSystem | undefined;
}

const tuple = (p: Vec3): [number, number, number] => [p.x, p.y, p.z];
const noRaycast = () => null;

/** Draws after the units without depth testing, so it stays visible through them. */
export const Ghost = forwardRef<Mesh, GhostProps>(function Ghost(
  { equipment, draft, row, valid, distances, pickable, unitSystem },
  ref,
) {
  const body = useMemo(() => sceneBody(equipment), [equipment]);
  const marks = useMemo(() => ghostMarks(equipment, draft, distances), [equipment, draft, distances]);
  const shape = unitShape(body, draft, row);
  const colours = valid ? GHOST_COLOURS.valid : GHOST_COLOURS.invalid;
  const measure = useMeasurements(unitSystem);
  const text = (label: MeasureLabel) => measure.text(label.text, { p0: measure.n(label.centimetres, 'length', 1) });
  const top: Tuple = [shape.position[0], draft.z / 100 + draft.height / 100 + 0.12, shape.position[2]];
  const name = row?.name ?? draft.cargoId;
  return (
    <group>
      <mesh
        ref={ref}
        position={shape.position as [number, number, number]}
        rotation={shape.rotation as [number, number, number]}
        renderOrder={800}
        castShadow={false}
        receiveShadow={false}
        userData={{ ghost: true }}
        {...(pickable ? {} : { raycast: noRaycast })}
      >
        {shape.kind === 'cylinder' ? (
          <cylinderGeometry args={[shape.scale[0] / 2, shape.scale[0] / 2, shape.scale[1], 24]} />
        ) : (
          <boxGeometry args={shape.scale as [number, number, number]} />
        )}
        <meshStandardMaterial color={colours.mesh} roughness={0.7} transparent opacity={GHOST_OPACITY} depthTest={false} depthWrite={false} />
        <Edges threshold={24} color={colours.edge} lineWidth={2} renderOrder={801} depthTest={false} raycast={noRaycast} />
      </mesh>
      <Label text={unitLabelText(name, draft.step, false)} position={top} selected background={colours.label} anchorBottom />
      <mesh position={tuple(marks.footprint.centre)} rotation={[-Math.PI / 2, 0, 0]} renderOrder={799} raycast={noRaycast}>
        <planeGeometry args={[marks.footprint.length, marks.footprint.width]} />
        <meshBasicMaterial color={colours.mark} transparent opacity={FOOTPRINT_OPACITY} depthWrite={false} />
      </mesh>
      <Segments segments={marks.sizeLines} color={colours.mark} />
      {marks.sizeLabels.map((label) => (
        <Label key={label.text} text={text(label)} position={tuple(label.position)} selected background={colours.mark} />
      ))}
      <Segments segments={marks.distanceLines} color={DISTANCE_COLOUR} opacity={DISTANCE_OPACITY} />
      {marks.distanceLabels.map((label, i) => (
        <Label key={`${label.text}${i}`} text={text(label)} position={tuple(label.position)} />
      ))}
    </group>
  );
});
