// The vehicle body: floor slab, boards or edit grid, outline, walls, door and axis marks.
import { useMemo } from 'react';
import { Edges, Line } from '@react-three/drei';
import { BoxGeometry, BufferGeometry, Float32BufferAttribute } from 'three';
import type { Equipment } from '../engine';
import { COLORS } from './drawing';
import { editGridLines, floorBoards, stagePoint, type Vec3 } from './frame';
import { Label } from './Label';
import type { SceneBody } from './types';
import type { Register } from './Units';

export interface BodyProps {
  readonly body: SceneBody;
  readonly equipment: Equipment;
  readonly editing: boolean;
  readonly walkThrough: boolean;
  readonly step: number;
  readonly doorText: string;
  readonly registerFloor: Register;
}

const v = (p: Vec3) => p as [number, number, number];

export function Body({ body, equipment, editing, walkThrough, step, doorText, registerFloor }: BodyProps) {
  const { length: L, width: W, height: H } = body;
  const outline = useMemo(() => new BoxGeometry(L, H, W), [L, W, H]);
  return (
    <group>
      <mesh ref={registerFloor} position={[0, -0.025, 0]} receiveShadow userData={{ pick: 'floor' }}>
        <boxGeometry args={[L + 0.07, 0.05, W + 0.07]} />
        <meshStandardMaterial color={editing ? COLORS.floorEditing : COLORS.floor} roughness={0.9} />
        <Edges threshold={24} color={COLORS.floorEdge} lineWidth={1} />
      </mesh>
      {editing ? <EditGrid body={body} step={step} /> : <FloorBoards body={body} />}
      <group position={[0, H / 2, 0]}>
        <Edges geometry={outline} threshold={24} color={COLORS.outline} lineWidth={1.2} />
      </group>
      <Wall size={[0.02, H, W]} position={stagePoint(body, -0.01, H / 2, W / 2)} color={COLORS.closedWall} opacity={walkThrough ? 1 : 0.3} />
      <Wall size={[L, H, 0.015]} position={stagePoint(body, L / 2, H / 2, -0.0075)} color={COLORS.sideWall} opacity={walkThrough ? 1 : 0.15} />
      {walkThrough && (
        <>
          <Wall size={[L, H, 0.015]} position={stagePoint(body, L / 2, H / 2, W + 0.0075)} color={COLORS.sideWall} opacity={1} />
          <Wall size={[L, 0.015, W]} position={stagePoint(body, L / 2, H + 0.0075, W / 2)} color={COLORS.roof} opacity={1} />
        </>
      )}
      {editing && <DoorMarks body={body} equipment={equipment} text={doorText} />}
    </group>
  );
}

function Wall({ size, position, color, opacity }: { size: Vec3; position: Vec3; color: string; opacity: number }) {
  return (
    <mesh position={v(position)} raycast={() => null} receiveShadow>
      <boxGeometry args={v(size)} />
      <meshStandardMaterial color={color} transparent={opacity < 1} opacity={opacity} depthWrite={opacity >= 1} roughness={0.9} />
    </mesh>
  );
}

function FloorBoards({ body }: { body: SceneBody }) {
  const boards = useMemo(() => floorBoards(body), [body]);
  return (
    <group>
      {boards.map((x) => (
        <mesh key={x} position={v(stagePoint(body, x, 0.004, body.width / 2))} raycast={() => null}>
          <boxGeometry args={[0.008, 0.008, body.width]} />
          <meshStandardMaterial color={COLORS.boards} roughness={0.9} />
        </mesh>
      ))}
    </group>
  );
}

function gridGeometry(body: SceneBody, lines: ReturnType<typeof editGridLines>): BufferGeometry {
  const points: number[] = [];
  for (const line of lines) {
    const [a, b] =
      line.direction === 'across'
        ? [stagePoint(body, line.offset, 0.012, 0), stagePoint(body, line.offset, 0.012, body.width)]
        : [stagePoint(body, 0, 0.012, line.offset), stagePoint(body, body.length, 0.012, line.offset)];
    points.push(...a, ...b);
  }
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new Float32BufferAttribute(points, 3));
  return geometry;
}

function EditGrid({ body, step }: { body: SceneBody; step: number }) {
  const { minor, major } = useMemo(() => {
    const lines = editGridLines(step, body);
    return { minor: gridGeometry(body, lines.filter((l) => !l.major)), major: gridGeometry(body, lines.filter((l) => l.major)) };
  }, [body, step]);
  return (
    <group>
      <lineSegments geometry={minor} raycast={() => null}>
        <lineBasicMaterial color={COLORS.gridMinor} transparent opacity={0.45} />
      </lineSegments>
      <lineSegments geometry={major} raycast={() => null}>
        <lineBasicMaterial color={COLORS.gridMajor} transparent opacity={0.8} />
      </lineSegments>
    </group>
  );
}

function DoorMarks({ body, equipment, text }: { body: SceneBody; equipment: Equipment; text: string }) {
  const { length: L, width: W } = body;
  const dw = Math.min(equipment.doorWidth / 100, W);
  const dh = equipment.doorHeight / 100;
  const y0 = (W - dw) / 2;
  const y1 = (W + dw) / 2;
  const x = L + 0.02;
  const door = [stagePoint(body, x, 0, y0), stagePoint(body, x, dh, y0), stagePoint(body, x, dh, y1), stagePoint(body, x, 0, y1)].map(v);
  const corner = stagePoint(body, -0.2, 0.03, W + 0.22);
  return (
    <group>
      <Line points={door} color={COLORS.door} lineWidth={2} raycast={() => null} />
      <Label text={text} position={stagePoint(body, L + 0.1, dh + 0.2, W / 2)} />
      <Line points={[v(corner), v(stagePoint(body, 0.6, 0.03, W + 0.22))]} color={COLORS.axisX} lineWidth={2} raycast={() => null} />
      <Line points={[v(corner), v(stagePoint(body, -0.2, 0.03, W + 0.95))]} color={COLORS.axisY} lineWidth={2} raycast={() => null} />
      <Line points={[v(corner), v(stagePoint(body, -0.2, 0.85, W + 0.22))]} color={COLORS.axisZ} lineWidth={2} raycast={() => null} />
      <Label text="X" position={stagePoint(body, 0.7, 0.04, W + 0.22)} />
      <Label text="Y" position={stagePoint(body, -0.2, 0.04, W + 1.05)} />
      <Label text="Z" position={stagePoint(body, -0.2, 1, W + 0.22)} />
    </group>
  );
}
