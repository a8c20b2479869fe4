import { describe, expect, it } from 'vitest';
import type { CargoItem, Placement, Project } from '../engine';
import { box, project } from '../engine/projects.fixture';
import { endCircles, projectPoint, renderIsometricView } from './isometric';

const roll = (extra: Partial<CargoItem> = {}): CargoItem => box('r', 1, 60, { shape: 'cylinder', cylinderKind: 'roll', height: 120, ...extra });
const placed = (cargoId: string, at: Partial<Placement>): Placement => ({
  unitId: `${cargoId}:1`,
  cargoId,
  instance: 1,
  container: 0,
  x: 0,
  y: 0,
  z: 0,
  length: 100,
  width: 100,
  height: 100,
  step: 1,
  ...at,
});

/** The polygons of the picture as lists of points, and their fills. */
function polygons(svg: string): { points: [number, number][]; fill: string }[] {
  return [...svg.matchAll(/<polygon points="([^"]*)" fill="([^"]*)"/g)].map(([, points, fill]) => ({
    points: points!.split(' ').map((pair) => pair.split(',').map(Number) as [number, number]),
    fill: fill!,
  }));
}

describe('renderIsometricView', () => {
  it.each<[string, Placement, number]>([
    // Lying along x: 120 long, its circle of diameter 60 across y and z.
    ['a cylinder lying along x has its end circles in the y–z plane', placed('r', { length: 120, width: 60, height: 60, cylinderAxis: 'x' }), 0],
    ['a cylinder standing along z has its end circles in the x–y plane', placed('r', { length: 60, width: 60, height: 120 }), 2],
  ])('%s', (_, placement, fixedAxis) => {
    const row = roll();
    const [near, far] = endCircles(placement, row);
    const center = [placement.x + placement.length / 2, placement.y + placement.width / 2, placement.z + placement.height / 2].map((v) => v / 100);
    for (const circle of [near, far]) {
      expect(circle).toHaveLength(33);
      expect(new Set(circle.map((point) => point[fixedAxis]!.toFixed(9))).size).toBe(1);
      for (const point of circle) {
        const distance = Math.hypot(...point.map((v, axis) => (axis === fixedAxis ? 0 : v - center[axis]!)));
        expect(distance).toBeCloseTo(0.3, 9);
      }
    }
    expect(far[0]![fixedAxis]! - near[0]![fixedAxis]!).toBeCloseTo(1.2, 9);
    // The picture draws the hull, then the far circle, projected.
    const drawn = polygons(renderIsometricView(project([row]), [placement], 0, 'Doors →'));
    expect(drawn).toHaveLength(3);
    expect(drawn[2]!.points).toEqual(far.map(projectPoint).map(([x, y]) => [Number(x.toFixed(3)), Number(y.toFixed(3))]));
  });

  it('draws units by y, then x, then z, each box as three faces', () => {
    const colours = ['#111111', '#222222', '#333333', '#444444'];
    const rows = colours.map((color, index) => box(`c${index}`, 1, 100, { color }));
    const units = [
      placed('c0', { y: 100, x: 0, z: 0 }),
      placed('c1', { y: 0, x: 100, z: 0 }),
      placed('c2', { y: 0, x: 0, z: 100 }),
      placed('c3', { y: 0, x: 0, z: 0 }),
    ];
    const subject: Project = project(rows, { equipment: { ...project([]).equipment, length: 400, width: 200, height: 250 } });
    const fills = polygons(renderIsometricView(subject, units, 0, 'Doors →')).map((p) => p.fill);
    expect(fills).toEqual(['#ddd2bb', ...['#444444', '#333333', '#222222', '#111111'].flatMap((c) => [c, c, c])]);
  });

  it('falls back to the default fill for a colour that is not #RRGGBB, and escapes the doors label', () => {
    const hostile = box('h', 1, 100, { color: 'red" onload="x' });
    const svg = renderIsometricView(project([hostile]), [placed('h', {})], 0, 'Doors → <&>');
    expect(new Set(polygons(svg).slice(1).map((p) => p.fill))).toEqual(new Set(['#78a18a']));
    expect(svg).not.toContain('onload');
    expect(svg).toContain('>Doors → &lt;&amp;&gt;</text>');
  });

  it('sizes the view box to the body and the highest unit', () => {
    const subject = project([box('a', 1)], { equipment: { ...project([]).equipment, length: 1200, width: 240, height: 260 } });
    const svg = renderIsometricView(subject, [placed('a', { height: 250 })], 0, 'Doors →');
    // width 180 + 70·12 + 25·2.4 = 1080; top min(−60, 170 − 84 − 137.5 − 12) = −63.5; height max(240, 170 + 48 + 12) + 63.5.
    expect(svg).toContain('viewBox="0 -63.5 1080 303.5"');
    expect(svg).toContain('<text x="980" y="220"');
    const empty = renderIsometricView(subject, [], 0, 'Doors →');
    expect(empty).toContain('viewBox="0 -60 1080 300"');
    expect(polygons(empty)).toHaveLength(1);
  });
});
