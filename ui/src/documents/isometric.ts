// The isometric picture of one vehicle for the loading plan: the floor and
// every placed unit, in metres, with the loading steps.
import type { CargoItem, Placement, Project } from '../engine';
import { containerAt } from '../engine';
import { coordinate as c, escapeXml, safeFill } from './svg';

export type Point3 = readonly [number, number, number];

/** Picture coordinates of a point in metres. */
export const projectPoint = ([x, y, z]: Point3): [number, number] => [100 + 70 * x + 25 * y, 170 + 20 * y - 7 * x - 55 * z];

const CIRCLE_POINTS = 33;

/**
 * The two end circles of a placed cylinder, in metres, around its axis (z by
 * default): the near end first, then the end drawn on top.
 */
export function endCircles(placement: Placement, row: CargoItem): [Point3[], Point3[]] {
  const m = (cm: number) => cm / 100;
  const radius = m(row.length) / 2;
  const center: Point3 = [m(placement.x + placement.length / 2), m(placement.y + placement.width / 2), m(placement.z + placement.height / 2)];
  const axis = placement.cylinderAxis ?? 'z';
  const circle = (end: number): Point3[] =>
    Array.from({ length: CIRCLE_POINTS }, (_, k) => {
      const angle = (k * Math.PI) / 16;
      const a = radius * Math.cos(angle);
      const b = radius * Math.sin(angle);
      if (axis === 'x') return [end, center[1] + a, center[2] + b] as const;
      if (axis === 'y') return [center[0] + a, end, center[2] + b] as const;
      return [center[0] + a, center[1] + b, end] as const;
    });
  if (axis === 'x') return [circle(m(placement.x)), circle(m(placement.x + placement.length))];
  // Along y the side facing the viewer is the one at the unit's y.
  if (axis === 'y') return [circle(m(placement.y + placement.width)), circle(m(placement.y))];
  return [circle(m(placement.z)), circle(m(placement.z + placement.height))];
}

/** The convex hull of the points, by the monotone chain over points sorted by x then y. */
export function convexHull(points: readonly [number, number][]): [number, number][] {
  const sorted = [...points].sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  if (sorted.length < 3) return sorted;
  const cross = (o: [number, number], a: [number, number], b: [number, number]) => (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
  const half = (list: [number, number][]) => {
    const chain: [number, number][] = [];
    for (const point of list) {
      while (chain.length >= 2 && cross(chain[chain.length - 2]!, chain[chain.length - 1]!, point) <= 0) chain.pop();
      chain.push(point);
    }
    chain.pop();
    return chain;
  };
  return [...half(sorted), ...half([...sorted].reverse())];
}

const polygon = (points: readonly [number, number][], fill: string, opacity?: number) =>
  `<polygon points="${points.map(([x, y]) => `${c(x)},${c(y)}`).join(' ')}" fill="${fill}"` +
  `${opacity === undefined ? '' : ` fill-opacity="${opacity}"`} stroke="#66786a" stroke-width="0.65"/>`;

/** SVG text of the vehicle's picture; `doorsLabel` is the translated "Doors →". */
export function renderIsometricView(project: Project, placements: readonly Placement[], vehicle: number, doorsLabel: string): string {
  const body = containerAt(project, vehicle);
  const rows = new Map(project.cargo.map((row) => [row.id, row]));
  const L = body.length / 100;
  const W = body.width / 100;
  const units = placements
    .filter((p) => p.container === vehicle && rows.has(p.cargoId))
    .sort((a, b) => a.y - b.y || a.x - b.x || a.z - b.z);
  const H = units.reduce((top, p) => Math.max(top, (p.z + p.height) / 100), 0);
  const width = 180 + 70 * L + 25 * W;
  const top = Math.min(-60, 170 - 7 * L - 55 * H - 12);
  const height = Math.max(240, 170 + 20 * W + 12) - top;
  const parts = [
    `<svg xmlns="http://www.w3.org/2000/svg" width="1200" height="370" viewBox="0 ${c(top)} ${c(width)} ${c(height)}">`,
    `<rect x="0" y="${c(top)}" width="${c(width)}" height="${c(height)}" fill="#f4f5f0"/>`,
    polygon(
      ([[0, 0, 0], [L, 0, 0], [L, W, 0], [0, W, 0]] as Point3[]).map(projectPoint),
      '#ddd2bb',
    ),
  ];
  for (const p of units) {
    const row = rows.get(p.cargoId)!;
    const fill = safeFill(row.color);
    const [x, y, z, l, w, h] = [p.x, p.y, p.z, p.length, p.width, p.height].map((v) => v / 100) as [number, number, number, number, number, number];
    if (row.shape === 'cylinder') {
      const [near, far] = endCircles(p, row);
      parts.push(polygon(convexHull([...near, ...far].map(projectPoint)), fill, 0.88));
      parts.push(polygon(far.map(projectPoint), fill, 1));
    } else {
      const face = (points: Point3[], opacity: number) => parts.push(polygon(points.map(projectPoint), fill, opacity));
      face([[x, y, z], [x + l, y, z], [x + l, y, z + h], [x, y, z + h]], 0.83);
      face([[x + l, y, z], [x + l, y + w, z], [x + l, y + w, z + h], [x + l, y, z + h]], 0.92);
      face([[x, y, z + h], [x + l, y, z + h], [x + l, y + w, z + h], [x, y + w, z + h]], 1);
    }
    const [tx, ty] = projectPoint([x + l / 2, y + w / 2, z + h]);
    parts.push(`<text x="${c(tx)}" y="${c(ty - 3)}" text-anchor="middle" font-family="sans-serif" font-size="8" fill="#20382b">${p.step}</text>`);
  }
  parts.push(
    `<text x="${c(width - 100)}" y="220" font-family="sans-serif" font-size="10" fill="#52695a">${escapeXml(doorsLabel)}</text>`,
    '</svg>',
  );
  return parts.join('');
}
