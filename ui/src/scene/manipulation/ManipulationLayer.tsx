// Direct manipulation inside the canvas: the ghost, add-mode hovering and
// clicks, surface-tool clicks and move-tool drags. Proposes positions only;
// the editor checks them and feeds the ghost back.
import { useEffect, useLayoutEffect, useRef } from 'react';
import { useThree } from '@react-three/fiber';
import { Raycaster, Vector2, type Mesh } from 'three';
import type { Placement } from '../../engine';
import { useSceneStage } from '../stage-context';
import type { ScenePointerEvent, SceneStage } from '../types';
import { dragPlane } from './drag';
import {
  abandonDrag,
  beginDrag,
  cancelDrag,
  dragOutdated,
  frameDrag,
  idle,
  moveDrag,
  releaseDrag,
  type DragContext,
  type DragState,
  type DragStep,
} from './drag-session';
import { Ghost } from './Ghost';
import { editorStep, patchForPick } from './pick-patch';
import { CLICK_TOLERANCE_PX, patchChanges } from './pointer';
import { pointerRay } from './rays';

export interface ManipulationLayerProps {
  /** In the walk-through the ghost shows only while the crosshair is aimed (the scene's `onAimChange`). */
  readonly aimed?: boolean;
}

function contextOf(stage: SceneStage): DragContext {
  const p = stage.props;
  return { editing: stage.editing, selected: p.selected, placements: p.placements, view: p.view };
}

const ghostCaster = new Raycaster();
const ghostNdc = new Vector2();

export function ManipulationLayer({ aimed = false }: ManipulationLayerProps) {
  const stage = useSceneStage();
  const gl = useThree((s) => s.gl);
  const get = useThree((s) => s.get);
  const ghost = useRef<Mesh>(null);
  const latest = useRef(stage);
  latest.current = stage;
  const drag = useRef<DragState>(idle);
  // Cursor wanted by the last add-mode hover; the scene sets its own hover
  // cursor after the handlers run, so it is applied after the scene's listener.
  const hoverCursor = useRef<string | null>(null);
  const detach = useRef<(() => void) | null>(null);

  const { props, editing } = stage;
  const editor = props.editor;
  const draft = editing && editor ? editor.draft : null;
  const walk = props.view === 'firstPerson';

  // Effects of the drag machine, carried out against the page.
  const apply = useRef<(step: DragStep) => void>(() => {});
  apply.current = (step: DragStep) => {
    drag.current = step.state;
    const canvas = gl.domElement;
    for (const effect of step.effects) {
      const s = latest.current;
      switch (effect.kind) {
        case 'begin':
          s.setControlsEnabled(false);
          try {
            canvas.setPointerCapture(effect.pointerId);
          } catch {
            // A pointer that is already gone: the drag ends with the next event.
          }
          canvas.style.cursor = 'grabbing';
          attach();
          s.props.editor?.onDragChange(true);
          break;
        case 'schedule':
          requestAnimationFrame(() => apply.current(frameDrag(drag.current)));
          break;
        case 'draft':
          s.props.editor?.onDraft(effect.patch);
          s.invalidate();
          break;
        case 'end':
          detach.current?.();
          detach.current = null;
          if (canvas.hasPointerCapture?.(effect.pointerId)) canvas.releasePointerCapture(effect.pointerId);
          s.setControlsEnabled(true);
          canvas.style.cursor = 'auto';
          s.props.editor?.onDragChange(false);
          s.invalidate();
          break;
      }
    }
  };

  function attach() {
    const canvas = gl.domElement;
    const onMove = (event: PointerEvent) => {
      const ray = pointerRay(get().camera, canvas, event.clientX, event.clientY);
      if (ray) apply.current(moveDrag(drag.current, event.pointerId, ray, contextOf(latest.current)));
    };
    const onUp = (event: PointerEvent) => apply.current(releaseDrag(drag.current, event.pointerId));
    const onCancel = () => apply.current(cancelDrag(drag.current, contextOf(latest.current)));
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || drag.current.drag === null) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      onCancel();
    };
    canvas.addEventListener('pointermove', onMove);
    canvas.addEventListener('pointerup', onUp);
    canvas.addEventListener('pointercancel', onCancel);
    canvas.addEventListener('lostpointercapture', onCancel);
    window.addEventListener('keydown', onKey, { capture: true });
    window.addEventListener('blur', onCancel);
    detach.current = () => {
      canvas.removeEventListener('pointermove', onMove);
      canvas.removeEventListener('pointerup', onUp);
      canvas.removeEventListener('pointercancel', onCancel);
      canvas.removeEventListener('lostpointercapture', onCancel);
      window.removeEventListener('keydown', onKey, { capture: true });
      window.removeEventListener('blur', onCancel);
    };
  }

  const hitsGhost = (event: PointerEvent | MouseEvent): boolean => {
    const mesh = ghost.current;
    const rect = gl.domElement.getBoundingClientRect();
    if (!mesh || rect.width === 0 || rect.height === 0) return false;
    ghostNdc.set(((event.clientX - rect.left) / rect.width) * 2 - 1, -((event.clientY - rect.top) / rect.height) * 2 + 1);
    ghostCaster.setFromCamera(ghostNdc, get().camera);
    return ghostCaster.intersectObject(mesh, false).length > 0;
  };

  // The scene's pointer events, before its own selection handling.
  useEffect(() => {
    const handle = (event: ScenePointerEvent): boolean => {
      const s = latest.current;
      const p = s.props;
      const ed = p.editor;
      if (!s.editing || !ed || p.view === 'firstPerson') return false;
      const native = event.native;
      if (event.type === 'move') {
        if (drag.current.drag !== null) return true;
        if (!ed.placing || ed.draft === null || native.buttons !== 0) return false;
        if (event.pick === null) {
          hoverCursor.current = 'auto';
          return false;
        }
        hoverCursor.current = 'crosshair';
        const patch = patchForPick(p.equipment, ed.draft, event.pick, ed.step, true);
        if (patchChanges(patch, ed.draft)) ed.onDraft(patch);
        return true;
      }
      if (event.type === 'down') {
        if (ed.placing || ed.surfacePlacement || native.button !== 0) return false;
        if (native instanceof PointerEvent && !native.isPrimary) return false;
        const selected = p.selected === null ? undefined : p.placements.find((q) => q.unitId === p.selected);
        if (!selected) return false;
        const onUnit = event.pick?.kind === 'unit' && event.pick.placement.unitId === selected.unitId;
        if (!onUnit && !hitsGhost(native)) return false;
        const start: Placement = ed.draft !== null && ed.draft.unitId === selected.unitId ? ed.draft : selected;
        const ray = pointerRay(get().camera, gl.domElement, native.clientX, native.clientY);
        if (!ray) return false;
        const before = drag.current;
        apply.current(
          beginDrag(before, {
            pointerId: native instanceof PointerEvent ? native.pointerId : 1,
            unitId: selected.unitId,
            start,
            placements: p.placements,
            plane: dragPlane(p.view, p.equipment, start),
            ray,
            view: p.view,
            step: editorStep(ed.step),
          }),
        );
        return drag.current !== before && drag.current.drag !== null;
      }
      if (event.type === 'click') {
        if (!(ed.placing || ed.surfacePlacement) || ed.draft === null || event.pick === null) return false;
        if (event.moved > CLICK_TOLERANCE_PX || native.button !== 0) return true;
        if (event.pick.kind === 'unit' && event.pick.placement.unitId === ed.draft.unitId) return true;
        const patch = patchForPick(p.equipment, ed.draft, event.pick, ed.step, ed.placing);
        if (patch === null) return true;
        if (ed.placing) ed.onPlace?.(patch);
        else ed.onDraft(patch);
        return true;
      }
      return false;
    };
    const remove = stage.addPointerHandler(handle);
    const canvas = gl.domElement;
    const applyCursor = () => {
      const wanted = hoverCursor.current;
      hoverCursor.current = null;
      if (wanted !== null && drag.current.drag === null) canvas.style.cursor = wanted;
    };
    canvas.addEventListener('pointermove', applyCursor);
    // The layer loads after the scene: the canvas says when pointer editing listens.
    canvas.dataset.pointerEditing = 'ready';
    return () => {
      remove();
      canvas.removeEventListener('pointermove', applyCursor);
      delete canvas.dataset.pointerEditing;
    };
  }, [stage.addPointerHandler, gl, get]);

  // A drag never outlives a change of editing, selection, placements or view.
  useLayoutEffect(() => {
    if (dragOutdated(drag.current, contextOf(latest.current))) apply.current(abandonDrag(drag.current));
  }, [editing, props.selected, props.placements, props.view]);

  const cancelCounter = editor?.cancelDrag;
  const firstCounter = useRef(cancelCounter);
  useEffect(() => {
    if (cancelCounter === firstCounter.current) return;
    firstCounter.current = cancelCounter;
    apply.current(abandonDrag(drag.current));
  }, [cancelCounter]);

  const placing = Boolean(editing && editor?.placing);
  useEffect(() => {
    if (drag.current.drag === null) gl.domElement.style.cursor = 'auto';
  }, [placing, gl]);

  useEffect(() => () => apply.current(abandonDrag(drag.current)), []);

  if (!editor || draft === null) return null;
  const showGhost = (editor.placing || draft.unitId === props.selected) && (!walk || aimed);
  if (!showGhost) return null;
  return (
    <Ghost
      ref={ghost}
      equipment={props.equipment}
      draft={draft}
      row={props.cargo.find((row) => row.id === draft.cargoId)}
      valid={editor.valid}
      distances={props.measure && !walk}
      pickable={!walk && !editor.placing}
      unitSystem={props.unitSystem}
    />
  );
}
