// The scene's own chunk: everything here pulls in three.js.
import { Component, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Canvas } from '@react-three/fiber';
import type { Object3D } from 'three';
import type { CargoItem } from '../engine';
import { msg, translate, useLocale } from '../i18n';
import { useMeasurements } from '../units';
import { batchLabelSample, editingOn, focusPlacement, renderMode } from './drawing';
import { sceneBody } from './frame';
import { SceneContent, type SceneTexts, type StageWithHandlers } from './SceneContent';
import { SceneStageContext } from './stage-context';
import { TopPlanView } from './TopPlanView';
import { PlacedUnitSelector } from './PlacedUnitSelector';
import { resolvePick } from './picking';
import type { SceneProps, ScenePointerEvent, ScenePointerHandler } from './types';
import './scene.css';

let webglProbe: boolean | undefined;

/**
 * Whether this browser can create a WebGL context at all. Asked once per page,
 * and the probe's context is released at once: browsers keep only a few alive.
 */
export function webglAvailable(): boolean {
  if (webglProbe !== undefined) return webglProbe;
  try {
    const probe = document.createElement('canvas');
    const context = probe.getContext('webgl2') ?? probe.getContext('webgl');
    context?.getExtension('WEBGL_lose_context')?.loseContext();
    webglProbe = context !== null;
  } catch {
    webglProbe = false;
  }
  return webglProbe;
}

class DrawingBoundary extends Component<{ onFault: () => void; children: ReactNode }, { failed: boolean }> {
  override state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  override componentDidCatch() {
    this.props.onFault();
  }
  override render() {
    return this.state.failed ? null : this.props.children;
  }
}

const DATASET_KEYS = ['cargoRenderMode', 'cargoVisibleUnits', 'cargoLabelCount'] as const;

export default function Scene(props: SceneProps) {
  const [failed, setFailed] = useState(() => !webglAvailable());
  useLocale();
  const measures = useMeasurements(props.unitSystem);
  const { equipment, cargo, placements } = props;
  const body = useMemo(() => sceneBody(equipment), [equipment.length, equipment.width, equipment.height]);
  const editing = editingOn(props.editor);
  const rows = useMemo(() => new Map<string, CargoItem>(cargo.map((row) => [row.id, row])), [cargo]);
  const mode = renderMode(cargo, placements);
  const focus = focusPlacement(placements, props.selected, props.selectedCargo);
  const labelled = useMemo(() => {
    if (mode === 'instanced') return batchLabelSample(placements, focus, props.labels, editing);
    return placements.filter((p) => p.unitId === props.selected || (props.labels && !editing));
  }, [mode, placements, focus, props.labels, props.selected, editing]);
  const labelCount = mode === 'instanced' ? labelled.length : placements.length;

  const texts: SceneTexts = {
    doors: translate('ДВЕРИ ↗'),
    door: measures.text(msg('Дверь · {p0} × {p1} см'), { p0: measures.n(equipment.doorWidth), p1: measures.n(equipment.doorHeight) }),
    length: measures.text(msg('← {p0} см →'), { p0: measures.n(equipment.length) }),
    width: measures.text(msg('{p0} см'), { p0: measures.n(equipment.width) }),
    height: measures.text(msg('↕ {p0} см'), { p0: measures.n(equipment.height) }),
  };

  // Extension points for components mounted in the canvas or over it.
  const pickables = useRef(new Set<Object3D>());
  const handlers = useRef(new Set<ScenePointerHandler>());
  const invalidateRef = useRef<() => void>(() => undefined);
  const [controlsEnabled, setControlsEnabled] = useState(true);
  const register = useCallback((object: Object3D | null) => {
    if (!object) return;
    pickables.current.add(object);
    return () => {
      pickables.current.delete(object);
    };
  }, []);
  const addPointerHandler = useCallback((handler: ScenePointerHandler) => {
    handlers.current.add(handler);
    return () => {
      handlers.current.delete(handler);
    };
  }, []);
  const stage: StageWithHandlers = useMemo(
    () => ({
      props,
      body,
      editing,
      pickables: () => [...pickables.current],
      resolve: resolvePick,
      setControlsEnabled,
      addPointerHandler,
      invalidate: () => invalidateRef.current(),
      runHandlers: (event: ScenePointerEvent) => {
        for (const handler of [...handlers.current]) if (handler(event)) return true;
        return false;
      },
    }),
    [props, body, editing, addPointerHandler],
  );
  const onInvalidate = useCallback((fn: () => void) => {
    invalidateRef.current = fn;
  }, []);

  // The canvas mirrors the drawing mode for the page and for automated checks.
  const [canvas, setCanvas] = useState<HTMLCanvasElement | null>(null);
  useEffect(() => {
    if (!canvas) return;
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', translate('3D-план загрузки'));
    canvas.dataset.cargoRenderMode = mode;
    canvas.dataset.cargoVisibleUnits = String(placements.length);
    canvas.dataset.cargoLabelCount = String(labelCount);
  });
  useEffect(
    () => () => {
      if (canvas) for (const key of DATASET_KEYS) delete canvas.dataset[key];
    },
    [canvas],
  );

  const onFault = useCallback(() => setFailed(true), []);
  const readOnly = props.editor === undefined;
  const showList = readOnly && props.unitSelector !== false && props.view !== 'firstPerson';

  if (failed) {
    return (
      <div className="scene-fallback">
        <p className="scene-fallback-note" role="status">
          {translate('3D недоступно в этом браузере. Показан вид сверху.')}
        </p>
        <TopPlanView
          equipment={equipment}
          cargo={cargo}
          placements={placements}
          selected={props.selected}
          onSelect={props.onSelect}
          labels={props.labels}
          editor={props.editor}
          unitSystem={measures.system}
          unitSelector={props.unitSelector !== false && props.view !== 'firstPerson'}
        />
      </div>
    );
  }

  const sceneStage = (
    <div
      className="scene-stage"
      data-cargo-render-mode={mode}
      data-cargo-visible-units={placements.length}
      data-cargo-label-count={labelCount}
    >
      <DrawingBoundary onFault={onFault}>
        <SceneStageContext.Provider value={stage}>
          <Canvas
            frameloop="demand"
            shadows
            dpr={[1, 1.6]}
            gl={{ antialias: true, preserveDrawingBuffer: true }}
            onCreated={(state) => setCanvas(state.gl.domElement)}
          >
            <SceneContent
              props={props}
              stage={stage}
              mode={mode}
              focus={focus}
              labelled={labelled}
              rows={rows}
              texts={texts}
              register={register}
              controlsEnabled={controlsEnabled}
              onInvalidate={onInvalidate}
              onCanvas={setCanvas}
            />
          </Canvas>
          {props.overlay}
        </SceneStageContext.Provider>
      </DrawingBoundary>
    </div>
  );
  if (!showList) return sceneStage;
  return (
    <div className="placed-unit-host">
      {sceneStage}
      <PlacedUnitSelector placements={placements} cargo={cargo} selected={props.selected} onSelect={props.onSelect} />
    </div>
  );
}
