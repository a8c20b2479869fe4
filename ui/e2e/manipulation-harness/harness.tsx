// Test page for manipulation.e2e.mjs: the scene with the direct manipulation
// layer, the walk-through camera and its controls, and an editor stand-in
// that takes every proposed position as valid. What the scene reports is kept
// in window.__log; window.__harness changes the view, the mode and the plan,
// and projects body points to client pixels.
import { StrictMode, Suspense, useCallback, useMemo, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { useThree } from '@react-three/fiber';
import { Vector3 } from 'three';
import type { CargoItem, Equipment, Placement } from '../../src/engine/records';
import Scene from '../../src/scene/Scene';
import type { SceneEditor, ScenePositionPatch, SceneView } from '../../src/scene/types';
import { ManipulationLayer } from '../../src/scene/manipulation';
import { FirstPersonCamera, FirstPersonOverlay } from '../../src/scene/walk';

type Mode = 'move' | 'add' | 'surface';

interface Log {
  drafts: ScenePositionPatch[];
  places: ScenePositionPatch[];
  drags: boolean[];
  aims: boolean[];
  selects: (string | null)[];
}

declare global {
  interface Window {
    __log: Log;
    __harness: {
      setView: (view: SceneView) => void;
      setMode: (mode: Mode) => void;
      replacePlacements: () => void;
      project: (x: number, y: number, z: number) => { x: number; y: number } | null;
    };
  }
}

const log: Log = { drafts: [], places: [], drags: [], aims: [], selects: [] };
window.__log = log;

const equipment: Equipment = {
  preset: 'custom',
  name: 'Check body',
  length: 1200,
  width: 240,
  height: 250,
  doorWidth: 230,
  doorHeight: 240,
  payload: 20000,
  count: 1,
  gap: 5,
};

const row: CargoItem = {
  id: 'c1',
  name: 'Crate',
  length: 100,
  width: 80,
  height: 100,
  quantity: 3,
  weight: 100,
  shape: 'box',
  color: '#7fa7c9',
  upright: false,
  stackable: true,
  floorOnly: false,
  note: '',
};

const unit = (n: number, x: number, y: number, length = 100, width = 80, height = 100): Placement => ({
  unitId: `u${n}`,
  cargoId: 'c1',
  instance: n - 1,
  container: 0,
  x,
  y,
  z: 0,
  length,
  width,
  height,
  step: n,
});

// u1 near the closed end for drags; u2 a long low block in front of the door
// for the walk-through's crosshair.
const startPlacements: readonly Placement[] = [unit(1, 100, 40), unit(2, 800, 80, 300, 80, 100)];
const nextUnit: Placement = unit(3, 0, 0);

function Projector({ onReady }: { onReady: (project: Window['__harness']['project']) => void }) {
  const camera = useThree((s) => s.camera);
  const gl = useThree((s) => s.gl);
  onReady((x, y, z) => {
    const rect = gl.domElement.getBoundingClientRect();
    const p = new Vector3(x / 100 - equipment.length / 200, z / 100, y / 100 - equipment.width / 200).project(camera);
    if (!Number.isFinite(p.x) || !Number.isFinite(p.y)) return null;
    return { x: rect.left + ((p.x + 1) / 2) * rect.width, y: rect.top + ((1 - p.y) / 2) * rect.height };
  });
  return null;
}

const params = new URLSearchParams(location.search);

function Harness() {
  const [view, setView] = useState<SceneView>((params.get('view') as SceneView | null) ?? 'top');
  const [mode, setMode] = useState<Mode>((params.get('mode') as Mode | null) ?? 'move');
  const [placements, setPlacements] = useState<readonly Placement[]>(startPlacements);
  const [selected, setSelected] = useState<string | null>(mode === 'move' ? 'u1' : null);
  const [draft, setDraft] = useState<Placement>(mode === 'move' ? startPlacements[0]! : nextUnit);
  const [aimed, setAimed] = useState(false);

  window.__harness = {
    setView,
    setMode: (next) => {
      setMode(next);
      setSelected(next === 'add' ? null : 'u1');
      setDraft(next === 'add' ? nextUnit : startPlacements[0]!);
    },
    replacePlacements: () => setPlacements((list) => [...list]),
    project: () => null,
  };
  const onReady = useCallback((project: Window['__harness']['project']) => {
    window.__harness.project = project;
  }, []);

  const editor: SceneEditor = useMemo(
    () => ({
      enabled: true,
      step: 10,
      draft,
      valid: true,
      onDraft: (patch) => {
        log.drafts.push(patch);
        setDraft((d) => ({ ...d, ...patch }));
      },
      onDragChange: (dragging) => log.drags.push(dragging),
      surfacePlacement: mode === 'surface',
      placing: mode === 'add',
      onPlace: (patch) => log.places.push(patch),
      cancelDrag: 0,
    }),
    [draft, mode],
  );

  return (
    <div style={{ width: 900, height: 600 }}>
      <Scene
        equipment={equipment}
        cargo={[row]}
        placements={placements}
        selected={selected}
        selectedCargo={null}
        onSelect={(p) => {
          log.selects.push(p?.unitId ?? null);
          setSelected(p?.unitId ?? null);
        }}
        view={view}
        labels={false}
        measure
        reset={0}
        zoom={1}
        unitSystem="metric"
        editor={editor}
        onAimChange={(value) => {
          log.aims.push(value);
          setAimed(value);
        }}
        canvasChildren={
          <>
            <ManipulationLayer aimed={aimed} />
            <Projector onReady={onReady} />
          </>
        }
        firstPerson={<FirstPersonCamera />}
        overlay={view === 'firstPerson' ? <FirstPersonOverlay adding={mode === 'add'} canPlace aimed={aimed} /> : null}
      />
      <output data-testid="mode">{`${view}:${mode}`}</output>
      <input data-testid="field" aria-label="Coordinate" defaultValue="" />
    </div>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Suspense fallback={null}>
      <Harness />
    </Suspense>
  </StrictMode>,
);
