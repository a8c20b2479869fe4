// What is drawn around the ghost, as plain data in the scene frame: its
// footprint on the floor, its size lines and labels, and the distances to the
// body's walls, door end, roof and floor.
import { msg } from '../../i18n';
import { fromCorner, type Body, type BoxLike, type Vec3 } from './frame';

export const GHOST_COLOURS = Object.freeze({
  valid: { mesh: '#48b386', edge: '#16724b', mark: '#267751', label: '#244d3d' },
  invalid: { mesh: '#e46d60', edge: '#a8322b', mark: '#ba4c41', label: '#a23e34' },
});
export const GHOST_OPACITY = 0.72;
export const FOOTPRINT_OPACITY = 0.13;
export const DISTANCE_COLOUR = '#6c8792';
export const DISTANCE_OPACITY = 0.75;

export interface Segment {
  readonly from: Vec3;
  readonly to: Vec3;
}

/** A label: its source text, the value in centimetres for {p0}, and where it stands. */
export interface MeasureLabel {
  readonly text: string;
  readonly centimetres: number;
  readonly position: Vec3;
}

export interface GhostMarks {
  readonly footprint: { readonly centre: Vec3; readonly length: number; readonly width: number };
  readonly sizeLines: readonly Segment[];
  readonly sizeLabels: readonly MeasureLabel[];
  readonly distanceLines: readonly Segment[];
  readonly distanceLabels: readonly MeasureLabel[];
}

export const LENGTH_TEXT = msg('Длина · {p0} см');
export const WIDTH_TEXT = msg('Ширина · {p0} см');
export const HEIGHT_TEXT = msg('Высота · {p0} см');
export const TO_CLOSED_END_TEXT = msg('До глухой стенки · {p0} см');
export const TO_DOOR_TEXT = msg('До дверей · {p0} см');
export const TO_WALL_TEXT = msg('До стенки · {p0} см');
export const TO_CEILING_TEXT = msg('До потолка · {p0} см');
export const ABOVE_FLOOR_TEXT = msg('Над полом · {p0} см');

/** Distances up to this many centimetres keep their lines but get no label: the label would cover the gap. */
const LABEL_FROM_CM = 10;
const FOOTPRINT_LIFT = 0.008;
const DISTANCE_LIFT = 0.025;

/**
 * The marks of a ghost `box` (body frame, cm) in `body`; the distances only
 * when `distances` is set (measure on, not the walk-through).
 */
export function ghostMarks(body: Body, box: BoxLike, distances: boolean): GhostMarks {
  const X = box.x / 100;
  const Y = box.y / 100;
  const Z = box.z / 100;
  const l = box.length / 100;
  const w = box.width / 100;
  const h = box.height / 100;
  const L = body.length / 100;
  const W = body.width / 100;
  const H = body.height / 100;
  const at = (along: number, up: number, across: number) => fromCorner(body, along, up, across);
  const line = (a: readonly [number, number, number], b: readonly [number, number, number]): Segment => ({
    from: at(...a),
    to: at(...b),
  });

  const footprint = { centre: at(X + l / 2, FOOTPRINT_LIFT, Y + w / 2), length: l, width: w };
  const sizeLines = [
    line([X, Z + 0.02, Y + w + 0.12], [X + l, Z + 0.02, Y + w + 0.12]),
    line([X + l + 0.12, Z + 0.02, Y], [X + l + 0.12, Z + 0.02, Y + w]),
    line([X + l + 0.12, Z, Y + w + 0.12], [X + l + 0.12, Z + h, Y + w + 0.12]),
  ];
  const sizeLabels: MeasureLabel[] = [
    { text: LENGTH_TEXT, centimetres: box.length, position: at(X + l / 2, Z + 0.02, Y + w + 0.16) },
    { text: WIDTH_TEXT, centimetres: box.width, position: at(X + l + 0.17, Z + 0.02, Y + w / 2) },
    { text: HEIGHT_TEXT, centimetres: box.height, position: at(X + l + 0.17, Z + h / 2, Y + w + 0.16) },
  ];
  const distanceLines: Segment[] = [];
  const distanceLabels: MeasureLabel[] = [];
  if (distances) {
    const midAlong = X + l / 2;
    const midAcross = Y + w / 2;
    const y = DISTANCE_LIFT;
    const measured = (
      text: string,
      centimetres: number,
      segment: Segment,
      position: readonly [number, number, number],
    ) => {
      distanceLines.push(segment);
      if (centimetres > LABEL_FROM_CM) distanceLabels.push({ text, centimetres, position: at(...position) });
    };
    measured(TO_CLOSED_END_TEXT, box.x, line([0, y, midAcross], [X, y, midAcross]), [X / 2, 0.03, midAcross]);
    measured(
      TO_DOOR_TEXT,
      body.length - box.x - box.length,
      line([X + l, y, midAcross], [L, y, midAcross]),
      [(X + l + L) / 2, 0.03, midAcross],
    );
    measured(TO_WALL_TEXT, box.y, line([midAlong, y, 0], [midAlong, y, Y]), [midAlong, 0.03, Y / 2]);
    measured(
      TO_WALL_TEXT,
      body.width - box.y - box.width,
      line([midAlong, y, Y + w], [midAlong, y, W]),
      [midAlong, 0.03, (Y + w + W) / 2],
    );
    measured(
      TO_CEILING_TEXT,
      body.height - box.z - box.height,
      line([midAlong, Z + h, midAcross], [midAlong, H, midAcross]),
      [midAlong, (Z + h + H) / 2, midAcross],
    );
    if (box.z > 0) measured(ABOVE_FLOOR_TEXT, box.z, line([X, Z, Y], [X, 0, Y]), [X, Z / 2, Y]);
  }
  return { footprint, sizeLines, sizeLabels, distanceLines, distanceLabels };
}
