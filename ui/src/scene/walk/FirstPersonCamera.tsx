// The walk-through camera: owns the pose and every input of the view (keys,
// mouse lock, right-button and touch looking, canvas events from on-screen
// controls) and aims the crosshair. Mounted in the scene's walk-through slot.
import { useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import { useFrame, useThree } from '@react-three/fiber';
import { Matrix4, PerspectiveCamera, Raycaster, Vector2, type Object3D } from 'three';
import { editorStep, patchChanges, patchForPick, type PositionPatch } from '../manipulation';
import { useSceneStage } from '../stage-context';
import type { ScenePick, SceneStage } from '../types';
import { classifyAim, editingKey, type Aim } from './aim';
import {
  ATTRIBUTE_INTERVAL_MS,
  PLACE_EVENT,
  WALK_EVENT,
  driveOf,
  isTap,
  isTypingTarget,
  keyMeaning,
  moveLook,
  moving,
  startLook,
  walkEventDetail,
  type LookDrag,
  type MoveAction,
} from './input';
import { obstacleOf, walk } from './motion';
import { FAR_M, FIELD_OF_VIEW_DEG, NEAR_M, look, poseAttributes, startPose, type Pose } from './pose';

const CENTRE = new Vector2(0, 0);
const caster = new Raycaster();
const POSE_KEYS = ['x', 'y', 'z', 'yaw', 'pitch'] as const;
const DATASET_KEYS = [
  'cameraMode',
  'cameraLocked',
  'cameraLockError',
  'firstPersonMoving',
  'firstPersonLookActive',
  'firstPersonAim',
  'firstPersonTarget',
] as const;

interface Evaluation {
  readonly pick: ScenePick | null;
  readonly patch: PositionPatch | null;
  readonly aim: Aim;
}

function evaluateAim(stage: SceneStage, camera: PerspectiveCamera, scene: Object3D): Evaluation {
  // Frame callbacks run before the renderer brings world matrices up to date:
  // a unit mounted since the last frame would still stand at the origin.
  scene.updateMatrixWorld();
  caster.setFromCamera(CENTRE, camera);
  let pick: ScenePick | null = null;
  for (const hit of caster.intersectObjects(stage.pickables() as Object3D[], false)) {
    pick = stage.resolve(hit);
    if (pick) break;
  }
  const p = stage.props;
  const ed = stage.editing ? p.editor : undefined;
  const draft = ed?.draft ?? null;
  const ownUnit = pick?.kind === 'unit' && draft !== null && pick.placement.unitId === draft.unitId;
  const patch = ed && draft && pick && !ownUnit ? patchForPick(p.equipment, draft, pick, editorStep(ed.step), ed.placing) : null;
  const hit = pick === null ? null : pick.kind === 'unit' ? { kind: 'unit' as const, unitId: pick.placement.unitId } : { kind: 'floor' as const };
  const aim = classifyAim(hit, { active: ed !== undefined, placing: Boolean(ed?.placing), surface: Boolean(ed?.surfacePlacement) }, patch !== null);
  return { pick, patch, aim };
}

export function FirstPersonCamera() {
  const stage = useSceneStage();
  const latest = useRef(stage);
  latest.current = stage;
  const gl = useThree((s) => s.gl);
  const set = useThree((s) => s.set);
  const get = useThree((s) => s.get);
  const size = useThree((s) => s.size);
  const invalidate = useThree((s) => s.invalidate);
  const canvas = gl.domElement;
  const { body, props } = stage;

  const camera = useMemo(() => new PerspectiveCamera(FIELD_OF_VIEW_DEG, 1, NEAR_M, FAR_M), []);
  const pose = useRef<Pose>(startPose(body));
  const input = useRef({
    codes: new Map<string, MoveAction>(),
    actions: new Set<MoveAction>(),
    fast: false,
    look: null as LookDrag | null,
    locked: false,
    swallowClick: false,
  });
  const written = useRef({ at: -Infinity, moving: false, timer: null as ReturnType<typeof setTimeout> | null });
  const aimState = useRef({ aimed: false, matrix: new Matrix4(), projection: new Matrix4(), placements: null as unknown, key: '', fresh: false });

  const obstacles = useMemo(() => props.placements.map((p) => obstacleOf(body, p)), [props.placements, body]);

  // The walk-through camera is the default one while the view is shown.
  useLayoutEffect(() => {
    const previous = get().camera;
    set({ camera });
    return () => set({ camera: previous });
  }, [camera, get, set]);

  useLayoutEffect(() => {
    camera.aspect = size.width > 0 && size.height > 0 ? size.width / size.height : 1;
    camera.zoom = Number.isFinite(props.zoom) && props.zoom > 0 ? props.zoom : 1;
    camera.updateProjectionMatrix();
    invalidate();
  }, [camera, size.width, size.height, props.zoom, invalidate]);

  const writePose = () => {
    const values = poseAttributes(pose.current);
    for (const key of POSE_KEYS) canvas.setAttribute(`data-camera-${key}`, values[key]);
  };
  const applyPose = (next: Pose, forceAttributes: boolean) => {
    pose.current = next;
    camera.position.set(next.x, next.y, next.z);
    camera.rotation.set(next.pitch, next.yaw, 0, 'YXZ');
    camera.updateMatrixWorld();
    const w = written.current;
    const now = performance.now();
    if (forceAttributes || now - w.at >= ATTRIBUTE_INTERVAL_MS) {
      if (w.timer !== null) clearTimeout(w.timer);
      w.timer = null;
      w.at = now;
      writePose();
    } else if (w.timer === null) {
      // The last step of a burst is written too, once the interval is over.
      w.timer = setTimeout(() => {
        w.timer = null;
        w.at = performance.now();
        writePose();
      }, ATTRIBUTE_INTERVAL_MS - (now - w.at));
    }
    invalidate();
  };
  const setFlag = (key: (typeof DATASET_KEYS)[number], value: string) => {
    if (canvas.dataset[key] !== value) canvas.dataset[key] = value;
  };
  const drive = () => {
    const i = input.current;
    return driveOf(new Set(i.codes.values()), i.actions, i.fast);
  };
  const lookBy = (dx: number, dy: number) => applyPose(look(pose.current, dx, dy), false);

  // Start pose on entry, on the reset counter and on a new body size.
  useLayoutEffect(() => {
    applyPose(startPose(body), true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.reset, body.length, body.width, body.height]);

  const stop = useRef<() => void>(() => {});
  stop.current = () => {
    const i = input.current;
    i.codes.clear();
    i.actions.clear();
    i.fast = false;
    if (i.look && canvas.hasPointerCapture?.(i.look.pointerId)) canvas.releasePointerCapture(i.look.pointerId);
    i.look = null;
    setFlag('firstPersonMoving', 'false');
    setFlag('firstPersonLookActive', 'false');
    writePose();
  };

  const act = useRef<() => void>(() => {});
  act.current = () => {
    const s = latest.current;
    const { pick, patch } = evaluateAim(s, camera, get().scene);
    const ed = s.editing ? s.props.editor : undefined;
    if (ed && (ed.placing || ed.surfacePlacement)) {
      if (patch === null) return;
      if (ed.placing) ed.onPlace?.(patch);
      else ed.onDraft(patch);
      return;
    }
    if (pick?.kind === 'unit') s.props.onSelect(pick.placement);
    else if (pick?.kind === 'floor') s.props.onSelect(null);
  };

  useFrame((_, delta) => {
    const d = drive();
    const isMoving = moving(d);
    if (isMoving) {
      applyPose(walk(pose.current, d, delta, latest.current.body, obstacles), false);
      setFlag('firstPersonMoving', 'true');
      written.current.moving = true;
      invalidate();
    } else if (written.current.moving) {
      written.current.moving = false;
      setFlag('firstPersonMoving', 'false');
      writePose();
    }
    // Aim again only when the camera, the plan or what the editor places changed.
    const a = aimState.current;
    const s = latest.current;
    const key = editingKey(s.editing, s.props.editor);
    camera.updateMatrixWorld();
    if (a.fresh && a.matrix.equals(camera.matrixWorld) && a.projection.equals(camera.projectionMatrix) && a.placements === s.props.placements && a.key === key) return;
    a.fresh = true;
    a.matrix.copy(camera.matrixWorld);
    a.projection.copy(camera.projectionMatrix);
    a.placements = s.props.placements;
    a.key = key;
    const { patch, aim } = evaluateAim(s, camera, get().scene);
    setFlag('firstPersonAim', aim.kind);
    setFlag('firstPersonTarget', aim.target);
    if (aim.aimed !== a.aimed) {
      a.aimed = aim.aimed;
      s.props.onAimChange?.(aim.aimed);
    }
    const ed = s.editing ? s.props.editor : undefined;
    if (aim.aimed && ed && (ed.placing || ed.surfacePlacement) && patchChanges(patch, ed.draft)) ed.onDraft(patch);
  });

  // Listeners and attributes for as long as the view is shown.
  useEffect(() => {
    const i = input.current;
    const previousTabIndex = canvas.getAttribute('tabindex');
    const previousTouchAction = canvas.style.touchAction;
    canvas.tabIndex = 0;
    // Touch drags look around instead of scrolling the page.
    canvas.style.touchAction = 'none';
    canvas.dataset.cameraMode = 'first-person';
    canvas.dataset.cameraLocked = 'false';
    canvas.dataset.cameraLockError = 'false';
    canvas.dataset.firstPersonMoving = 'false';
    canvas.dataset.firstPersonLookActive = 'false';
    writePose();

    const startFrames = () => invalidate();
    const exitLock = () => {
      if (document.pointerLockElement === canvas) document.exitPointerLock();
    };
    const lockRefused = () => setFlag('cameraLockError', 'true');
    const requestLock = () => {
      canvas.focus();
      try {
        const request = canvas.requestPointerLock() as unknown;
        if (request instanceof Promise) request.catch(lockRefused);
      } catch {
        lockRefused();
      }
    };
    const keyAllowed = (event: KeyboardEvent) => {
      if (isTypingTarget(event.target)) return false;
      const focused = document.activeElement;
      return i.locked || focused === canvas || (focused instanceof Element && focused.classList.contains('editor-viewport'));
    };
    const consume = (event: Event) => {
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (!keyAllowed(event)) return;
      const meaning = keyMeaning(event.code);
      if (meaning === null) return;
      switch (meaning.kind) {
        case 'fast':
          i.fast = true;
          return;
        case 'move':
          consume(event);
          i.codes.set(event.code, meaning.action);
          startFrames();
          return;
        case 'home':
          consume(event);
          applyPose(startPose(latest.current.body), true);
          return;
        case 'escape':
          consume(event);
          if (i.locked || i.look !== null || i.codes.size > 0 || i.actions.size > 0) {
            stop.current();
            exitLock();
          }
          return;
      }
    };
    const onKeyUp = (event: KeyboardEvent) => {
      i.codes.delete(event.code);
      if (event.code === 'ShiftLeft' || event.code === 'ShiftRight' || event.key === 'Shift') i.fast = false;
    };
    const onWalkEvent = (event: Event) => {
      const detail = walkEventDetail((event as CustomEvent<unknown>).detail);
      if (detail === null) return;
      switch (detail.action) {
        case 'look':
          if (i.locked) exitLock();
          else requestLock();
          return;
        case 'reset':
          applyPose(startPose(latest.current.body), true);
          return;
        case 'stop':
          stop.current();
          return;
        default:
          if (detail.active === false) i.actions.delete(detail.action);
          else i.actions.add(detail.action);
          startFrames();
      }
    };
    const onPlace = () => act.current();
    const onDown = (event: PointerEvent) => {
      canvas.focus();
      if (i.locked) return;
      const touch = event.pointerType === 'touch';
      if (touch && !event.isPrimary) {
        if (i.look) i.look = { ...i.look, multi: true };
        return;
      }
      if ((touch && event.isPrimary) || (!touch && event.button === 2)) {
        i.look = startLook(event.pointerId, event.clientX, event.clientY, touch);
        try {
          canvas.setPointerCapture(event.pointerId);
        } catch {
          // Capture is a convenience: moves over the canvas still look.
        }
        setFlag('firstPersonLookActive', 'true');
      }
    };
    const onMove = (event: PointerEvent) => {
      if (i.locked) {
        if (event.pointerType !== 'touch') lookBy(event.movementX, event.movementY);
        return;
      }
      if (!i.look || event.pointerId !== i.look.pointerId) return;
      const step = moveLook(i.look, event.clientX, event.clientY);
      i.look = step.drag;
      lookBy(step.dx, step.dy);
    };
    const endLook = () => {
      i.look = null;
      setFlag('firstPersonLookActive', 'false');
    };
    const onUp = (event: PointerEvent) => {
      const drag = i.look;
      if (!drag || event.pointerId !== drag.pointerId) return;
      endLook();
      if (canvas.hasPointerCapture?.(event.pointerId)) canvas.releasePointerCapture(event.pointerId);
      if (drag.touch) i.swallowClick = true;
      if (isTap(drag)) canvas.dispatchEvent(new Event(PLACE_EVENT));
    };
    const onLookCancel = (event: PointerEvent) => {
      if (i.look && event.pointerId === i.look.pointerId) endLook();
    };
    // The click a browser makes up after a touch is no click of the user's.
    const onClickCapture = (event: MouseEvent) => {
      if (event.target !== canvas || !i.swallowClick) return;
      i.swallowClick = false;
      consume(event);
    };
    const onClick = (event: MouseEvent) => {
      if (event.defaultPrevented || event.button !== 0) return;
      act.current();
    };
    const onContextMenu = (event: MouseEvent) => event.preventDefault();
    const onCanvasBlur = () => {
      if (!i.locked) stop.current();
    };
    const onWindowBlur = () => {
      stop.current();
      exitLock();
    };
    const onLockChange = () => {
      const locked = document.pointerLockElement === canvas;
      const was = i.locked;
      i.locked = locked;
      setFlag('cameraLocked', locked ? 'true' : 'false');
      if (was && !locked) stop.current();
    };
    const onLockError = () => lockRefused();

    // One signal takes every listener down again.
    const listeners = new AbortController();
    const on = { signal: listeners.signal };
    const windowCapture = { capture: true, signal: listeners.signal };
    window.addEventListener('keydown', onKeyDown, windowCapture);
    window.addEventListener('keyup', onKeyUp, windowCapture);
    window.addEventListener('click', onClickCapture, windowCapture);
    window.addEventListener('blur', onWindowBlur, on);
    document.addEventListener('pointerlockchange', onLockChange, on);
    document.addEventListener('pointerlockerror', onLockError, on);
    canvas.addEventListener(WALK_EVENT, onWalkEvent, on);
    canvas.addEventListener(PLACE_EVENT, onPlace, on);
    canvas.addEventListener('pointerdown', onDown, on);
    canvas.addEventListener('pointermove', onMove, on);
    canvas.addEventListener('pointerup', onUp, on);
    canvas.addEventListener('pointercancel', onLookCancel, on);
    canvas.addEventListener('lostpointercapture', onLookCancel, on);
    canvas.addEventListener('click', onClick, on);
    canvas.addEventListener('contextmenu', onContextMenu, on);
    canvas.addEventListener('blur', onCanvasBlur, on);
    return () => {
      listeners.abort();
      stop.current();
      exitLock();
      if (written.current.timer !== null) clearTimeout(written.current.timer);
      written.current.timer = null;
      if (previousTabIndex === null) canvas.removeAttribute('tabindex');
      else canvas.setAttribute('tabindex', previousTabIndex);
      canvas.style.touchAction = previousTouchAction;
      for (const key of POSE_KEYS) canvas.removeAttribute(`data-camera-${key}`);
      for (const key of DATASET_KEYS) delete canvas.dataset[key];
      aimState.current.aimed = false;
      aimState.current.fresh = false;
      latest.current.props.onAimChange?.(false);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [canvas, invalidate]);

  return null;
}
