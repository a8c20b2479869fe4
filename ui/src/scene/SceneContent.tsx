// Everything inside the canvas: lights, ground, body, units, labels, cameras and picking.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useThree } from '@react-three/fiber';
import { OrbitControls, OrthographicCamera, PerspectiveCamera } from '@react-three/drei';
import { MOUSE, TOUCH, Raycaster, Vector2, type OrthographicCamera as OrthoCamera, type Intersection } from 'three';
import type { OrbitControls as OrbitControlsImpl } from 'three-stdlib';
import type { CargoItem, Placement } from '../engine';
import { COLORS, isClick, unitLabelText, unitDisplayState, type RenderMode } from './drawing';
import { boxCenter, cameraPreset, fittedZoom, stagePoint, ZOOM_LIMITS, type CameraView, type Vec3 } from './frame';
import { Body } from './Body';
import { Label } from './Label';
import { Batch, BatchWarmUp, UnitMesh, type Register } from './Units';
import { batchGroups } from './batches';
import type { SceneProps, ScenePick, ScenePointerEvent, SceneStage } from './types';

export interface SceneTexts {
  readonly doors: string;
  readonly door: string;
  readonly length: string;
  readonly width: string;
  readonly height: string;
}

export interface SceneContentProps {
  readonly props: SceneProps;
  readonly stage: SceneStage;
  readonly mode: RenderMode;
  readonly focus: Placement | null;
  readonly labelled: readonly Placement[];
  readonly rows: ReadonlyMap<string, CargoItem>;
  readonly texts: SceneTexts;
  readonly register: Register;
  readonly controlsEnabled: boolean;
  readonly onInvalidate: (invalidate: () => void) => void;
  readonly onCanvas: (canvas: HTMLCanvasElement) => void;
}

export function SceneContent({ props, stage, mode, focus, labelled, rows, texts, register, controlsEnabled, onInvalidate, onCanvas }: SceneContentProps) {
  const invalidate = useThree((s) => s.invalidate);
  const canvas = useThree((s) => s.gl.domElement);
  const { body, editing } = stage;
  const walk = props.view === 'firstPerson';
  const selection = { selected: props.selected, selectedCargo: props.selectedCargo, editor: props.editor };
  const stateOf = (p: Placement) => unitDisplayState(p, selection);

  useLayoutEffect(() => onInvalidate(invalidate), [invalidate, onInvalidate]);
  useLayoutEffect(() => onCanvas(canvas), [canvas, onCanvas]);
  // Frames are drawn on demand: any change of what is shown asks for one.
  useEffect(() => invalidate());

  const groups = useMemo(
    () => (mode === 'instanced' ? batchGroups(body, props.placements, rows, stateOf, focus) : []),
    // stateOf depends only on the selection inputs listed here.
    [mode, body, props.placements, rows, focus, props.selected, props.selectedCargo, props.editor?.enabled, props.editor?.draft],
  );

  const showMeasures = props.measure || editing;
  return (
    <>
      <color attach="background" args={[COLORS.background]} />
      <ambientLight intensity={2.1} />
      <directionalLight
        position={[1, 12, 8]}
        intensity={2.4}
        castShadow
        shadow-mapSize={[2048, 2048]}
        shadow-camera-left={-10}
        shadow-camera-right={10}
        shadow-camera-top={10}
        shadow-camera-bottom={-10}
        shadow-bias={-0.0005}
      />
      <mesh position={[0, -0.065, 0]} rotation={[-Math.PI / 2, 0, 0]} receiveShadow>
        <planeGeometry args={[200, 200]} />
        <meshStandardMaterial color={COLORS.background} roughness={1} />
      </mesh>
      <gridHelper args={[50, 100, COLORS.groundGrid, COLORS.groundGrid2]} position={[0, -0.05, 0]} />
      <Body
        body={body}
        equipment={props.equipment}
        editing={editing}
        walkThrough={walk}
        step={props.editor?.step ?? 10}
        doorText={texts.door}
        registerFloor={register}
      />
      {showMeasures && (
        <>
          <Label text={texts.length} position={stagePoint(body, body.length / 2, 0, body.width + 0.3)} />
          <Label text={texts.width} position={stagePoint(body, body.length + 0.4, 0, body.width / 2)} />
          <Label text={texts.height} position={stagePoint(body, 0, body.height + 0.25, 0)} />
        </>
      )}
      <Label text={texts.doors} position={stagePoint(body, body.length + 0.2, 0.02, body.width + 0.1)} />
      {mode === 'individual'
        ? props.placements.map((p) => (
            <UnitMesh key={p.unitId} body={body} placement={p} row={rows.get(p.cargoId)} state={stateOf(p)} withPalletItems register={register} />
          ))
        : groups.map((group) => <Batch key={group.key} group={group} register={register} />)}
      {mode === 'individual' && <BatchWarmUp />}
      {mode === 'instanced' && focus && (
        <UnitMesh body={body} placement={focus} row={rows.get(focus.cargoId)} state={stateOf(focus)} withPalletItems={false} register={register} />
      )}
      {labelled.map((p) => {
        const selected = p.unitId === props.selected;
        const row = rows.get(p.cargoId);
        const top: Vec3 = boxCenter(body, p);
        return (
          <Label
            key={p.unitId}
            text={unitLabelText(row?.name ?? p.cargoId, p.step, mode === 'individual' && !selected)}
            position={[top[0], top[1] + p.height / 200 + 0.12, top[2]]}
            selected={selected}
            anchorBottom
          />
        );
      })}
      {walk ? (props.firstPerson ?? <DoorCamera stage={stage} />) : <ViewCamera props={props} stage={stage} controlsEnabled={controlsEnabled} />}
      <Picking props={props} stage={stage} />
      {props.canvasChildren as ReactNode}
    </>
  );
}

/** The orthographic view camera with its orbit controls, reset to the view's preset. */
function ViewCamera({ props, stage, controlsEnabled }: { props: SceneProps; stage: SceneStage; controlsEnabled: boolean }) {
  const camera = useRef<OrthoCamera>(null);
  // The controls are made anew once this camera becomes the default, and a new
  // instance starts aimed at the origin: the preset is applied to each instance.
  const [controls, setControls] = useState<OrbitControlsImpl | null>(null);
  const size = useThree((s) => s.size);
  const invalidate = useThree((s) => s.invalidate);
  const view = props.view as CameraView;
  const { body, editing } = stage;

  useLayoutEffect(() => {
    const cam = camera.current;
    if (!cam) return;
    const preset = cameraPreset(view, body);
    cam.position.set(...preset.position);
    cam.up.set(0, 1, 0);
    cam.lookAt(...preset.target);
    controls?.target.set(...preset.target);
    controls?.update();
    invalidate();
    // The preset depends on the view, the reset counter and the body's height only.
  }, [view, props.reset, body.height, controls]);

  useLayoutEffect(() => {
    const cam = camera.current;
    if (!cam) return;
    cam.zoom = fittedZoom(view, body, size.width, size.height, Number.isFinite(props.zoom) && props.zoom > 0 ? props.zoom : 1);
    cam.updateProjectionMatrix();
    invalidate();
  }, [view, props.reset, props.zoom, body, size.width, size.height, invalidate]);

  return (
    <>
      <OrthographicCamera makeDefault ref={camera} position={[12, 9, 12]} near={0.1} far={150} />
      <OrbitControls
        ref={setControls}
        makeDefault
        enableDamping
        enabled={controlsEnabled}
        minZoom={ZOOM_LIMITS.min}
        maxZoom={ZOOM_LIMITS.max}
        maxPolarAngle={Math.PI / 2 - 0.015}
        mouseButtons={
          editing
            ? { LEFT: null as unknown as MOUSE, MIDDLE: MOUSE.PAN, RIGHT: MOUSE.ROTATE }
            : { LEFT: MOUSE.ROTATE, MIDDLE: MOUSE.DOLLY, RIGHT: MOUSE.PAN }
        }
        touches={editing ? { ONE: TOUCH.PAN, TWO: TOUCH.DOLLY_ROTATE } : { ONE: TOUCH.ROTATE, TWO: TOUCH.DOLLY_PAN }}
      />
    </>
  );
}

/** Stand-in walk-through camera when none is mounted: at the door, at eye height. */
function DoorCamera({ stage }: { stage: SceneStage }) {
  const camera = useRef<import('three').PerspectiveCamera>(null);
  const { body } = stage;
  useLayoutEffect(() => {
    camera.current?.lookAt(-body.length / 2, 1.6, 0);
  }, [body]);
  return <PerspectiveCamera makeDefault ref={camera} fov={70} near={0.02} far={150} position={[body.length / 2 + 0.6, 1.6, 0]} />;
}

const ndc = new Vector2();
const raycaster = new Raycaster();

/** First pickable hit under a client point. */
export function pickAt(stage: SceneStage, camera: import('three').Camera, canvas: HTMLCanvasElement, clientX: number, clientY: number): ScenePick | null {
  const rect = canvas.getBoundingClientRect();
  if (rect.width === 0 || rect.height === 0) return null;
  ndc.set(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
  raycaster.setFromCamera(ndc, camera);
  const hits: Intersection[] = raycaster.intersectObjects(stage.pickables() as import('three').Object3D[], false);
  for (const hit of hits) {
    const pick = stage.resolve(hit);
    if (pick) return pick;
  }
  return null;
}

/** Clicks select, drags do not; extension handlers see every event first. */
function Picking({ props, stage }: { props: SceneProps; stage: SceneStage }) {
  const gl = useThree((s) => s.gl);
  const get = useThree((s) => s.get);
  const latest = useRef({ props, stage });
  latest.current = { props, stage };

  useEffect(() => {
    const canvas = gl.domElement;
    // The camera controls listen on the event element and capture the pointer
    // there; listening in its capture phase lets a consumed press stop before them.
    const target = (get().events.connected as HTMLElement | undefined) ?? canvas;
    const options = { capture: true } as const;
    let press: { x: number; y: number; button: number; consumed: boolean } | null = null;
    let hovering = false;
    const pick = (event: MouseEvent) => pickAt(latest.current.stage, get().camera, canvas, event.clientX, event.clientY);
    const dispatch = (event: ScenePointerEvent) => (latest.current.stage as StageWithHandlers).runHandlers?.(event) ?? false;
    const moved = (event: MouseEvent) => (press ? Math.hypot(event.clientX - press.x, event.clientY - press.y) : 0);

    const onDown = (event: PointerEvent) => {
      const hit = pick(event);
      const consumed = dispatch({ type: 'down', pick: hit, native: event, moved: 0 });
      press = { x: event.clientX, y: event.clientY, button: event.button, consumed };
      // Consumed presses never reach the camera controls.
      if (consumed) event.stopImmediatePropagation();
    };
    const onMove = (event: PointerEvent) => {
      const hit = pick(event);
      dispatch({ type: 'move', pick: hit, native: event, moved: moved(event) });
      if (event.buttons !== 0) return;
      const { props: p, stage: s } = latest.current;
      if (hit?.kind === 'unit') {
        canvas.style.cursor = s.editing && p.view !== 'firstPerson' ? 'grab' : 'pointer';
        hovering = true;
      } else if (hovering) {
        hovering = false;
        if (canvas.style.cursor !== 'grabbing') canvas.style.cursor = 'auto';
      }
    };
    const onUp = (event: PointerEvent) => {
      const hit = pick(event);
      const distance = moved(event);
      const started = press;
      press = null;
      if (dispatch({ type: 'up', pick: hit, native: event, moved: distance }) || !started || started.consumed) return;
      if (!isClick(event.clientX - started.x, event.clientY - started.y)) return;
      if (dispatch({ type: 'click', pick: hit, native: event, moved: distance })) return;
      const { props: p, stage: s } = latest.current;
      if (p.view === 'firstPerson') return;
      if (hit?.kind === 'unit') {
        if (s.editing && (p.editor?.surfacePlacement || p.editor?.placing)) return;
        if (s.editing && hit.placement.unitId === p.selected) return;
        p.onSelect(hit.placement);
      } else if (hit?.kind === 'floor') {
        if (started.button === 0 && !s.editing) p.onSelect(null);
      } else if (!s.editing) {
        p.onSelect(null);
      }
    };
    const onCancel = (event: PointerEvent) => {
      press = null;
      dispatch({ type: 'cancel', pick: null, native: event, moved: 0 });
    };
    const onContextMenu = (event: MouseEvent) => {
      const { props: p, stage: s } = latest.current;
      if (p.view === 'firstPerson' || s.editing) event.preventDefault();
    };
    target.addEventListener('pointerdown', onDown, options);
    target.addEventListener('pointermove', onMove, options);
    target.addEventListener('pointerup', onUp, options);
    target.addEventListener('pointercancel', onCancel, options);
    target.addEventListener('contextmenu', onContextMenu, options);
    return () => {
      target.removeEventListener('pointerdown', onDown, options);
      target.removeEventListener('pointermove', onMove, options);
      target.removeEventListener('pointerup', onUp, options);
      target.removeEventListener('pointercancel', onCancel, options);
      target.removeEventListener('contextmenu', onContextMenu, options);
      canvas.style.cursor = 'auto';
    };
  }, [gl, get]);
  return null;
}

/** The stage as built by the scene, with the dispatcher of its pointer handlers. */
export interface StageWithHandlers extends SceneStage {
  readonly runHandlers?: (event: ScenePointerEvent) => boolean;
}
