import { describe, expect, it } from 'vitest';
import {
  boxCenter,
  cameraPreset,
  cylinderShape,
  editGridLines,
  editGridSpacing,
  fittedZoom,
  floorBoards,
  sceneBody,
  toBody,
  toScene,
  type CameraView,
} from './frame';

const trailer = sceneBody({ length: 1200, width: 240, height: 250 });

describe('scene frame', () => {
  it.each([
    // body cm (X, Y, Z) → scene metres
    [[0, 0, 0], [-6, 0, -1.2]],
    [[1200, 240, 250], [6, 2.5, 1.2]],
    [[600, 120, 0], [0, 0, 0]],
    [[100, 40, 30], [-5, 0.3, -0.8]],
  ])('body point %j is drawn at %j', (point, expected) => {
    const scene = toScene(trailer, point[0]!, point[1]!, point[2]!);
    scene.forEach((value, i) => expect(value).toBeCloseTo(expected[i]!, 10));
    toBody(trailer, scene).forEach((value, i) => expect(value).toBeCloseTo(point[i]!, 8));
  });

  it('draws a unit about its centre', () => {
    const center = boxCenter(trailer, { x: 0, y: 0, z: 100, length: 120, width: 80, height: 50 });
    [-5.4, 1.25, -0.8].forEach((value, i) => expect(center[i]).toBeCloseTo(value, 10));
  });
});

describe('camera', () => {
  it.each<[CameraView, number, number, number, number]>([
    // view, viewport width, height, factor, pixels per metre
    ['top', 1200, 600, 1, Math.min(1200 / 15, 600 / 3.6)],
    ['top', 1200, 600, 2, 160],
    ['side', 1200, 600, 1, Math.min(1200 / 15, 600 / (1.25 * (2.5 + 0.08 * 2.4) + 0.6))],
    ['door', 800, 600, 1, Math.min(800 / (1.2 * 2.4 + 0.6), 600 / (1.25 * (2.5 + 0.96) + 0.6))],
    ['perspective', 1200, 600, 1, Math.min(1200 / ((1.2 * 14.4) / Math.SQRT2 + 0.6), 600 / (1.25 * (0.33 * 14.4 + 0.89 * 2.5) + 0.6))],
  ])('%s view in %i×%i px, factor %d, fits at %d px/m', (view, width, height, factor, zoom) => {
    expect(fittedZoom(view, trailer, width, height, factor)).toBeCloseTo(zoom, 9);
  });

  it('fits the 12 m trailer seen from above at 80 px/m in 1200×600 px', () => {
    expect(fittedZoom('top', trailer, 1200, 600, 1)).toBeCloseTo(80, 9);
  });

  it.each<[CameraView, [number, number, number]]>([
    ['perspective', [12, 9.35, 12]],
    ['top', [0, 20.35, 0.001]],
    ['side', [0, 2.35, 20]],
    ['door', [20, 2.35, 0]],
  ])('%s preset stands at %j, raised with the body, looking at its middle', (view, position) => {
    const preset = cameraPreset(view, trailer);
    preset.position.forEach((value, i) => expect(value).toBeCloseTo(position[i]!, 10));
    expect(preset.target).toEqual([0, 1.25, 0]);
  });
});

describe('floor', () => {
  it.each([
    // step, length cm, width cm, spacing cm
    [10, 1360, 248, 10],
    [1, 1360, 248, 4],
    [5, 1360, 248, 5 * Math.ceil((272 + 49.6) / 500)],
    [0, 1200, 240, 10],
    [Number.NaN, 1200, 240, 10],
    [-5, 1200, 240, 10],
  ])('step %d on %i×%i cm draws lines every %d cm', (step, length, width, spacing) => {
    expect(editGridSpacing(step, length, width)).toBe(spacing);
  });

  it('keeps the edit grid near 500 lines and marks whole metres as major', () => {
    const lines = editGridLines(1, sceneBody({ length: 1360, width: 248, height: 270 }));
    expect(lines.length).toBeLessThanOrEqual(520);
    const across = lines.filter((l) => l.direction === 'across');
    expect(across[0]).toEqual({ offset: 0, direction: 'across', major: true });
    expect(across.find((l) => Math.abs(l.offset - 1) < 1e-9)?.major).toBe(true);
    expect(across.find((l) => Math.abs(l.offset - 0.04) < 1e-9)?.major).toBe(false);
    expect(across.at(-1)!.offset).toBeCloseTo(13.6, 9);
    expect(lines.filter((l) => l.direction === 'along').at(-1)!.offset).toBeCloseTo(2.48, 9);
  });

  it('lays ceil(L / 0.28) floor boards from the closed end', () => {
    const boards = floorBoards(trailer);
    expect(boards).toHaveLength(43);
    expect(boards[1]).toBeCloseTo(0.28, 10);
  });
});

describe('cylinders', () => {
  it.each([
    [undefined, [0, 0, 0]],
    ['z', [0, 0, 0]],
    ['x', [0, 0, -Math.PI / 2]],
    ['y', [Math.PI / 2, 0, 0]],
  ] as const)('axis %s turns by %j and takes its size from the row', (axis, rotation) => {
    const shape = cylinderShape({ length: 60, height: 90 }, axis);
    expect(shape.radius).toBeCloseTo(0.297, 10);
    expect(shape.height).toBeCloseTo(0.894, 10);
    expect(shape.rotation).toEqual(rotation);
  });
});
