// Test page for scene.e2e.mjs: one scene in a 1200×600 box, driven from the
// test through window.sceneHarness, with its selection and frames written out.
import { Suspense, lazy, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { Scene, SceneLoading, type SceneView } from '../../src/scene';
import type { CargoItem, Equipment, Placement } from '../../src/engine/records';
import { gridPlan, mixedPlan } from './fixture.mjs';
import type { HarnessWindow } from './probe';

// Like the scene itself, the probe pulls in three.js and stays out of the first chunk.
const FrameProbe = lazy(() => import('./probe'));
const w = window as unknown as HarnessWindow;

interface Config {
  plan: 'grid' | 'mixed';
  units: number;
  view: SceneView;
  selected: string | null;
  labels: boolean;
  measure: boolean;
  reset: number;
  /** Unit size of the grid plan in cm. */
  size?: { length: number; width: number; height: number };
  /** Keeps the scene (and its drawing context) when the number of units changes. */
  keep?: boolean;
  /** Shows the list of placed units beside the scene. */
  unitSelector?: boolean;
}

function Harness() {
  // The first configuration comes in the address, so the page starts with the scene under test.
  const [config, setConfig] = useState<Config>(() => ({
    plan: 'grid',
    units: 20,
    view: 'top',
    selected: null,
    labels: false,
    measure: true,
    reset: 0,
    ...(JSON.parse(new URLSearchParams(location.search).get('config') ?? '{}') as Partial<Config>),
  }));
  useEffect(() => {
    w.sceneHarness.set = (next) => setConfig((c) => ({ ...c, ...next }));
  }, []);
  const plan = (config.plan === 'mixed' ? mixedPlan() : gridPlan(config.units, config.size)) as {
    equipment: Equipment;
    cargo: CargoItem[];
    placements: Placement[];
  };
  const key = `${config.plan}:${config.keep ? '' : config.units}:${config.size?.length ?? ''}`;
  return (
    <div style={{ width: 1200, height: 600 }} data-testid="host">
      <output data-testid="selected">{config.selected ?? 'none'}</output>
      <div style={{ width: 1200, height: 600 }}>
        <Suspense fallback={<SceneLoading />}>
          <Scene
            key={key}
            equipment={plan.equipment}
            cargo={plan.cargo}
            placements={plan.placements}
            selected={config.selected}
            selectedCargo={null}
            onSelect={(p) => {
              w.sceneHarness.selections.push(p?.unitId ?? null);
              setConfig((c) => ({ ...c, selected: p?.unitId ?? null }));
            }}
            view={config.view}
            labels={config.labels}
            measure={config.measure}
            reset={config.reset}
            zoom={1}
            unitSelector={config.unitSelector ?? false}
            canvasChildren={
              <Suspense fallback={null}>
                <FrameProbe />
              </Suspense>
            }
          />
        </Suspense>
      </div>
    </div>
  );
}

w.sceneHarness = {
  set: () => undefined,
  frames: 0,
  canvasFrames: 0,
  selections: [],
  renderOnce: () => Number.NaN,
  programs: () => 0,
  turn: () => undefined,
  redraw: () => Promise.resolve(),
  pan: () => undefined,
  aim: () => ({ target: null, canvas: { width: 0, height: 0 }, points: [], labels: [] }),
  step: () =>
    new Promise<number>((resolve) => {
      const before = w.sceneHarness.frames;
      const started = performance.now();
      w.sceneHarness.turn();
      const wait = () => {
        if (w.sceneHarness.frames > before) {
          // Reading a pixel back waits until the frame is really drawn.
          const canvas = document.querySelector('canvas');
          const gl = canvas?.getContext('webgl2') ?? canvas?.getContext('webgl');
          gl?.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
          resolve(performance.now() - started);
        } else requestAnimationFrame(wait);
      };
      requestAnimationFrame(wait);
    }),
};

document.body.style.margin = '0';
createRoot(document.getElementById('root')!).render(<Harness />);
