// A vehicle seen from above or from the side as SVG: the body with its grid
// and door, the units far to near (current ones highlighted, earlier ones
// grey), step badges in step order in a row above the body with leaders to
// their units, and the axis arrows. Stored values are checked first: a diagram that cannot be
// drawn truthfully is refused rather than drawn wrong.
import { containerAt, type CargoItem, type Placement, type Project } from '../engine';
import { DIAGRAM_FAILED, ReportError } from './errors';
import { coordinate as c, escapeXml, safeFill } from './svg';

export type LoadingView = 'top' | 'side';

export interface LoadingDiagramOptions {
  readonly view: LoadingView;
  readonly width?: number | undefined;
  readonly height?: number | undefined;
  readonly highlightUnitIds?: readonly string[] | undefined;
  /** Badges on every unit (true), none (false), or on the highlighted units (unset). */
  readonly showStepNumbers?: boolean | undefined;
  readonly labels?: { readonly title?: string; readonly closedEnd?: string; readonly doors?: string } | undefined;
}

const MARGIN = 56;
const BADGE_GAP = 12;
const BADGE_TOP = 37;
const BADGE_HEIGHT = 36;
const TOLERANCE = 0.001;

const refuse = (): never => {
  throw new ReportError(DIAGRAM_FAILED);
};

/** The width of one badge for the longest of these step numbers. */
export const badgeWidth = (steps: readonly number[]): number => Math.max(42, Math.max(1, ...steps.map((s) => String(s).length)) * 14 + 20);

/** Whether badges for these steps fit a canvas of this width. */
export function badgesFit(steps: readonly number[], width: number): boolean {
  if (steps.length === 0) return true;
  return steps.length * badgeWidth(steps) + (steps.length - 1) * BADGE_GAP <= width - 112;
}

function checkedUnits(project: Project, placements: readonly Placement[], vehicle: number) {
  const body = containerAt(project, vehicle);
  const rows = new Map(project.cargo.map((row) => [row.id, row]));
  const units: { unit: Placement; row: CargoItem }[] = [];
  for (const unit of placements) {
    if (unit.container !== vehicle) continue;
    const row = rows.get(unit.cargoId);
    if (!row) refuse();
    const values = [unit.x, unit.y, unit.z, unit.length, unit.width, unit.height, unit.step];
    if (!values.every(Number.isFinite)) refuse();
    if (unit.x < -TOLERANCE || unit.y < -TOLERANCE || unit.z < -TOLERANCE) refuse();
    if (!(unit.length > 0 && unit.width > 0 && unit.height > 0)) refuse();
    if (!Number.isInteger(unit.step) || unit.step < 1) refuse();
    if (unit.x + unit.length > body.length + TOLERANCE || unit.y + unit.width > body.width + TOLERANCE || unit.z + unit.height > body.height + TOLERANCE) {
      refuse();
    }
    units.push({ unit, row: row! });
  }
  return { body, units };
}

function arrow(x1: number, y1: number, x2: number, y2: number, color: string, width: number): string {
  const angle = Math.atan2(y2 - y1, x2 - x1);
  const head = (turn: number) => `${c(x2 - 7 * Math.cos(angle + turn))},${c(y2 - 7 * Math.sin(angle + turn))}`;
  return (
    `<line x1="${c(x1)}" y1="${c(y1)}" x2="${c(x2)}" y2="${c(y2)}" stroke="${color}" stroke-width="${width}"/>` +
    `<polyline points="${head(0.5)} ${c(x2)},${c(y2)} ${head(-0.5)}" fill="none" stroke="${color}" stroke-width="${width}"/>`
  );
}

/**
 * Positions of badge centres: each as near its unit as the pitch allows,
 * kept inside the canvas, or evenly from the left when they cannot be.
 */
export function badgeCentres(unitCentres: readonly number[], badge: number, width: number): number[] {
  const pitch = badge + BADGE_GAP;
  const left = MARGIN + badge / 2;
  const right = width - MARGIN - badge / 2;
  const centres: number[] = [];
  unitCentres.forEach((centre, index) => {
    let at = Math.max(centre, left + index * pitch);
    if (index > 0) at = Math.max(at, centres[index - 1]! + pitch);
    centres.push(at);
  });
  const excess = (centres.at(-1) ?? 0) - right;
  if (excess > 0) centres.forEach((_, index) => (centres[index]! -= excess));
  if ((centres[0] ?? left) < left) centres.forEach((_, index) => (centres[index] = left + index * pitch));
  return centres;
}

/** A badge's target: the centre of its unit on the canvas. */
export interface BadgeDot {
  readonly x: number;
  readonly y: number;
}

const LEADER_TOP = BADGE_TOP + BADGE_HEIGHT;
/** How far apart two leaders stay where they pass each other, px. */
const CLEARANCE = 3;

/** How many pairs of the straight leaders from badges at these centres to their dots cross (or touch). */
export function leaderCrossings(centres: readonly number[], dots: readonly BadgeDot[]): number {
  let crossings = 0;
  for (let i = 0; i < dots.length; i++) {
    for (let j = i + 1; j < dots.length; j++) {
      const a = dots[i]!;
      const b = dots[j]!;
      if (a.x === b.x && a.y === b.y) continue;
      // Both leaders run down from the badge row: they cross when their order changes above the shallower dot.
      const depth = Math.min(a.y, b.y) - LEADER_TOP;
      const along = (centre: number, dot: BadgeDot) => centre + ((dot.x - centre) * depth) / (dot.y - LEADER_TOP);
      const [first, second] = centres[i]! <= centres[j]! ? [along(centres[i]!, a), along(centres[j]!, b)] : [along(centres[j]!, b), along(centres[i]!, a)];
      if (second - first < CLEARANCE) crossings++;
    }
  }
  return crossings;
}

/**
 * Badge centres for badges read in step order (the order of `dots`): the
 * row laid out as above when its leaders do not cross; otherwise each badge
 * moved just as far as keeps the leaders clear of each other. At the depth
 * of the shallower of two dots the deeper leader must pass on its own side,
 * which bounds one badge only: a later unit deeper and to the left pushes
 * its badge right, one shallower and to the left holds the earlier badge
 * left. Bounds the canvas cannot meet are left out, and the row with fewer
 * crossings is kept.
 */
export function stepBadgeCentres(dots: readonly BadgeDot[], badge: number, width: number): number[] {
  const laid = badgeCentres(
    dots.map((dot) => dot.x),
    badge,
    width,
  );
  const crossings = leaderCrossings(laid, dots);
  if (crossings === 0) return laid;
  const n = dots.length;
  const pitch = badge + BADGE_GAP;
  const left = MARGIN + badge / 2;
  const right = width - MARGIN - badge / 2;
  const low = new Array<number>(n).fill(-Infinity);
  const high = new Array<number>(n).fill(Infinity);
  // Bounds keep twice the clearance, so a leader placed on one passes clear of the other.
  for (let i = 0; i < n; i++) {
    for (let j = i + 1; j < n; j++) {
      const a = dots[i]!;
      const b = dots[j]!;
      const depthA = a.y - LEADER_TOP;
      const depthB = b.y - LEADER_TOP;
      if (depthA < depthB) {
        const share = depthA / depthB;
        const bound = (a.x + 2 * CLEARANCE - b.x * share) / (1 - share);
        if (bound <= right - (n - 1 - j) * pitch) low[j] = Math.max(low[j]!, bound);
      } else if (depthB < depthA) {
        const share = depthB / depthA;
        const bound = (b.x - 2 * CLEARANCE - a.x * share) / (1 - share);
        if (bound >= left + i * pitch) high[i] = Math.min(high[i]!, bound);
      }
    }
  }
  const centres: number[] = [];
  dots.forEach((dot, index) => {
    const previous = index > 0 ? centres[index - 1]! + pitch : left;
    centres.push(Math.max(dot.x, previous, low[index]!));
  });
  for (let index = n - 1; index >= 0; index--) {
    const next = index < n - 1 ? centres[index + 1]! - pitch : right;
    centres[index] = Math.min(centres[index]!, next, high[index]!);
  }
  const fits = centres.every((at, index) => at >= left - 1e-9 && at <= right + 1e-9 && (index === 0 || at - centres[index - 1]! >= pitch - 1e-9));
  return fits && leaderCrossings(centres, dots) < crossings ? centres : laid;
}

/** The SVG text of one view of a vehicle; refused with the diagram failure when it cannot be drawn. */
export function renderLoadingDiagram(project: Project, placements: readonly Placement[], vehicle: number, options: LoadingDiagramOptions): string {
  const width = options.width ?? 1200;
  const height = options.height ?? 360;
  const view = options.view;
  if (!Number.isInteger(vehicle) || vehicle < 0 || vehicle >= project.equipment.count) refuse();
  if (!(width >= 240 && width <= 4000) || !(height >= 180 && height <= 2400)) refuse();
  if (view !== 'top' && view !== 'side') refuse();
  const { body, units } = checkedUnits(project, placements, vehicle);
  if (!(body.length > 0 && body.width > 0 && body.height > 0)) refuse();

  const extent = view === 'top' ? body.width : body.height;
  const scale = Math.min((width - 128) / body.length, (height - 142) / extent);
  const drawnLength = body.length * scale;
  const drawnExtent = extent * scale;
  const x0 = (width - drawnLength) / 2;
  const y0 = 88 + (height - 142 - drawnExtent) / 2;
  const right = x0 + drawnLength;
  const bottom = y0 + drawnExtent;
  const highlight = new Set(options.highlightUnitIds ?? []);
  const dimming = highlight.size > 0;

  const shapes = units.map(({ unit, row }) => {
    const x = x0 + unit.x * scale;
    const y = view === 'top' ? y0 + unit.y * scale : y0 + (body.height - unit.z - unit.height) * scale;
    const w = unit.length * scale;
    const h = (view === 'top' ? unit.width : unit.height) * scale;
    const axis = unit.cylinderAxis ?? 'z';
    const cylinder = row.shape === 'cylinder';
    const endOn = cylinder && axis === (view === 'top' ? 'z' : 'y');
    return { unit, row, x, y, w, h, axis, cylinder, endOn, lit: highlight.has(unit.unitId) };
  });
  // Far to near (from above: lower first; from the side: the far wall first), so each unit
  // shows its own fill wherever it is seen; the current units' outlines follow over everything.
  const order = [...shapes].sort((a, b) => (view === 'top' ? a.unit.z - b.unit.z : b.unit.y - a.unit.y) || a.unit.step - b.unit.step);
  const outline = (s: (typeof shapes)[number], attributes: string) =>
    s.endOn
      ? `<ellipse cx="${c(s.x + s.w / 2)}" cy="${c(s.y + s.h / 2)}" rx="${c(s.w / 2)}" ry="${c(s.h / 2)}" ${attributes}/>`
      : `<rect x="${c(s.x)}" y="${c(s.y)}" width="${c(s.w)}" height="${c(s.h)}" ${attributes}/>`;

  const parts: string[] = [];
  parts.push(`<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">`);
  if (options.labels?.title !== undefined) parts.push(`<title>${escapeXml(options.labels.title)}</title>`);
  parts.push(`<rect x="${c(x0)}" y="${c(y0)}" width="${c(drawnLength)}" height="${c(drawnExtent)}" fill="#f7faf3" stroke="#899d7b" stroke-width="2"/>`);
  for (const share of [0.25, 0.5, 0.75]) {
    const x = x0 + drawnLength * share;
    parts.push(`<line x1="${c(x)}" y1="${c(y0)}" x2="${c(x)}" y2="${c(bottom)}" stroke="#e5ebdf" stroke-width="1" stroke-dasharray="5 6"/>`);
  }
  parts.push(`<line x1="${c(right)}" y1="${c(y0)}" x2="${c(right)}" y2="${c(bottom)}" stroke="#456e3d" stroke-width="4" stroke-dasharray="10 5"/>`);
  parts.push(arrow(right + 6, (y0 + bottom) / 2, right + 40, (y0 + bottom) / 2, '#456e3d', 3));

  for (const s of order) {
    const fill = dimming && !s.lit ? '#e0e5dc' : safeFill(s.row.color);
    const stroke = s.lit ? 'stroke="#183e2b" stroke-width="3.5"' : dimming ? 'stroke="#a5afa0" stroke-width="1.5"' : 'stroke="#65785e" stroke-width="1.5"';
    parts.push(outline(s, `fill="${fill}" ${stroke}`));
    if (s.cylinder && !s.endOn) {
      const colour = s.lit ? '#183e2b' : dimming ? '#a5afa0' : '#65785e';
      const alongLength = s.axis === 'x';
      const [x1, y1, x2, y2] = alongLength ? [s.x, s.y + s.h / 2, s.x + s.w, s.y + s.h / 2] : [s.x + s.w / 2, s.y, s.x + s.w / 2, s.y + s.h];
      parts.push(`<line x1="${c(x1)}" y1="${c(y1)}" x2="${c(x2)}" y2="${c(y2)}" stroke="${colour}" stroke-width="1" stroke-dasharray="7 5"/>`);
    }
  }
  for (const s of order) if (s.lit) parts.push(outline(s, 'fill="none" stroke="#183e2b" stroke-width="3.5"'));

  // Badges read in step order; their leaders are kept from crossing where the geometry allows it.
  const numbered = shapes
    .filter((s) => (options.showStepNumbers === undefined ? s.lit : options.showStepNumbers))
    .map((s) => ({ step: s.unit.step, cx: s.x + s.w / 2, cy: s.y + s.h / 2 }))
    .sort((a, b) => a.step - b.step || a.cx - b.cx);
  if (!badgesFit(numbered.map((n) => n.step), width)) refuse();
  const badge = badgeWidth(numbered.map((n) => n.step));
  const centres = stepBadgeCentres(numbered.map((n) => ({ x: n.cx, y: n.cy })), badge, width);
  numbered.forEach((n, index) => {
    const at = centres[index]!;
    parts.push(`<line x1="${c(at)}" y1="${LEADER_TOP}" x2="${c(n.cx)}" y2="${c(n.cy)}" stroke="#3c5b42" stroke-width="1.5"/>`);
    parts.push(`<circle cx="${c(n.cx)}" cy="${c(n.cy)}" r="3" fill="#3c5b42"/>`);
    parts.push(
      `<rect x="${c(at - badge / 2)}" y="${BADGE_TOP}" width="${c(badge)}" height="${BADGE_HEIGHT}" rx="7" fill="#ffffff" stroke="#244c32" stroke-width="2.5"/>`,
    );
    parts.push(`<text x="${c(at)}" y="62" text-anchor="middle" font-family="sans-serif" font-size="24" font-weight="700" fill="#172e20">${n.step}</text>`);
  });

  const label = (x: number, y: number, text: string, anchor = 'start') =>
    `<text x="${c(x)}" y="${c(y)}" text-anchor="${anchor}" font-family="sans-serif" font-size="16" fill="#65785e">${text}</text>`;
  parts.push(arrow(x0, bottom + 24, x0 + 70, bottom + 24, '#71826a', 2), label(x0 + 76, bottom + 30, 'X'));
  if (view === 'top') parts.push(arrow(x0 - 24, y0, x0 - 24, y0 + 60, '#71826a', 2), label(x0 - 30, y0 + 78, 'Y', 'middle'));
  else parts.push(arrow(x0 - 24, bottom, x0 - 24, bottom - 60, '#71826a', 2), label(x0 - 30, bottom - 66, 'Z', 'middle'));

  const texts = options.labels;
  if (texts?.closedEnd !== undefined) parts.push(label(MARGIN, 22, escapeXml(texts.closedEnd)));
  if (texts?.doors !== undefined) parts.push(label(width - MARGIN, 22, escapeXml(texts.doors), 'end'));
  parts.push('</svg>');
  return parts.join('');
}
