// Inside the canvas: counts drawn frames, lets the test turn the camera and
// time a frame, and reports where the camera aims and what lands on screen.
import { useEffect } from 'react';
import { useFrame, useThree } from '@react-three/fiber';
import { Vector3, type Sprite } from 'three';

export interface HarnessWindow {
  sceneHarness: {
    set: (config: Record<string, unknown>) => void;
    frames: number;
    /** Frames drawn by the current canvas (a new scene starts again at 0). */
    canvasFrames: number;
    /** Turns the camera a little and draws one frame; resolves once it is on screen. */
    step: () => Promise<number>;
    selections: (string | null)[];
    /** How many shader programs the renderer holds. */
    programs: () => number;
    /** Draws the scene once now and waits for the drawing to finish; returns milliseconds. */
    renderOnce: () => number;
    /** Turns the camera a little about its target and asks for a frame. */
    turn: () => void;
    /** Draws one more frame; resolves once it is drawn. */
    redraw: () => Promise<void>;
    /** Moves the orbit target away from the preset, as a pan by the user would. */
    pan: () => void;
    /** The orbit target, and canvas pixels of scene points and of every label sprite. */
    aim: (points: readonly (readonly [number, number, number])[]) => Aim;
  };
}

export interface Aim {
  target: [number, number, number] | null;
  canvas: { width: number; height: number };
  points: { x: number; y: number }[];
  /** Each label's anchor in the scene and its picture's box on the canvas. */
  labels: { at: [number, number, number]; left: number; top: number; right: number; bottom: number }[];
}
const w = window as unknown as HarnessWindow;

export default function FrameProbe() {
  const { camera, controls, invalidate, gl, scene } = useThree();
  useFrame(() => {
    w.sceneHarness.frames += 1;
    w.sceneHarness.canvasFrames += 1;
  });
  useEffect(() => {
    w.sceneHarness.canvasFrames = 0;
    w.sceneHarness.programs = () => gl.info.programs?.length ?? 0;
  }, [gl]);
  // Loaded after the scene may have drawn all it had to: ask for one frame more to count.
  useEffect(() => invalidate(), [invalidate]);
  useEffect(() => {
    w.sceneHarness.turn = () => {
      const target = (controls as unknown as { target?: { x: number; y: number; z: number } } | null)?.target ?? { x: 0, y: 0, z: 0 };
      const dx = camera.position.x - target.x;
      const dz = camera.position.z - target.z;
      const angle = 0.02;
      camera.position.x = target.x + dx * Math.cos(angle) - dz * Math.sin(angle);
      camera.position.z = target.z + dx * Math.sin(angle) + dz * Math.cos(angle);
      camera.lookAt(target.x, target.y, target.z);
      invalidate();
    };
    const orbit = controls as unknown as { target: Vector3; update: () => void } | null;
    w.sceneHarness.pan = () => {
      orbit?.target.set(1.5, 0.2, -0.8);
      orbit?.update();
      invalidate();
    };
    w.sceneHarness.redraw = () =>
      new Promise<void>((resolve) => {
        const before = w.sceneHarness.frames;
        invalidate();
        const wait = () => (w.sceneHarness.frames > before ? resolve() : requestAnimationFrame(wait));
        requestAnimationFrame(wait);
      });
    w.sceneHarness.aim = (points) => {
      camera.updateMatrixWorld();
      const { width, height } = gl.domElement.getBoundingClientRect();
      const zoom = (camera as { zoom?: number }).zoom ?? 1;
      const pixel = (v: Vector3) => {
        const p = v.clone().project(camera);
        return { x: ((p.x + 1) / 2) * width, y: ((1 - p.y) / 2) * height };
      };
      const labels: Aim['labels'] = [];
      scene.traverse((object) => {
        const sprite = object as Sprite;
        if (!sprite.isSprite) return;
        const at = sprite.getWorldPosition(new Vector3());
        const centre = pixel(at);
        // An orthographic view shows a metre as `zoom` pixels.
        const w2 = sprite.scale.x * zoom;
        const h2 = sprite.scale.y * zoom;
        const left = centre.x - sprite.center.x * w2;
        const bottom = centre.y + sprite.center.y * h2;
        labels.push({ at: [at.x, at.y, at.z], left, top: bottom - h2, right: left + w2, bottom });
      });
      return {
        target: orbit ? [orbit.target.x, orbit.target.y, orbit.target.z] : null,
        canvas: { width, height },
        points: points.map((p) => pixel(new Vector3(...p))),
        labels,
      };
    };
    w.sceneHarness.renderOnce = () => {
      const started = performance.now();
      gl.render(scene, camera);
      const context = gl.getContext();
      context.readPixels(0, 0, 1, 1, context.RGBA, context.UNSIGNED_BYTE, new Uint8Array(4));
      return performance.now() - started;
    };
  }, [camera, controls, invalidate, gl, scene]);
  return null;
}

