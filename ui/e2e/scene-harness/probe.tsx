// Inside the canvas: counts drawn frames and lets the test turn the camera and
// time a frame.
import { useEffect } from 'react';
import { useFrame, useThree } from '@react-three/fiber';

export interface HarnessWindow {
  sceneHarness: {
    set: (config: Record<string, unknown>) => void;
    frames: number;
    /** Frames drawn by the current canvas (a new scene starts again at 0). */
    canvasFrames: number;
    /** Turns the camera a little and draws one frame; resolves once it is on screen. */
    step: () => Promise<number>;
    selections: (string | null)[];
    /** Draws the scene once now and waits for the drawing to finish; returns milliseconds. */
    renderOnce: () => number;
    /** Turns the camera a little about its target and asks for a frame. */
    turn: () => void;
  };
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

