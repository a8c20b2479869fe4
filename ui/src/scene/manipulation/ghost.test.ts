import { describe, expect, it } from 'vitest';
import { fromCorner, type Body, type Vec3 } from './frame';
import {
  ABOVE_FLOOR_TEXT,
  TO_CEILING_TEXT,
  TO_CLOSED_END_TEXT,
  TO_DOOR_TEXT,
  TO_WALL_TEXT,
  ghostMarks,
} from './ghost';

const body: Body = { length: 1000, width: 240, height: 250, gap: 0 };

function near(actual: Vec3 | undefined, want: Vec3) {
  for (const key of ['x', 'y', 'z'] as const) expect(actual?.[key], key).toBeCloseTo(want[key], 9);
}

describe('ghost marks', () => {
  it('size lines and labels stand beside the ghost in the scene frame', () => {
    const marks = ghostMarks(body, { x: 100, y: 40, z: 50, length: 200, width: 120, height: 80 }, false);
    expect(marks.footprint).toEqual({ centre: fromCorner(body, 2, 0.008, 1), length: 2, width: 1.2 });
    near(marks.sizeLines[0]?.from, fromCorner(body, 1, 0.52, 1.72));
    near(marks.sizeLines[0]?.to, fromCorner(body, 3, 0.52, 1.72));
    near(marks.sizeLines[2]?.from, fromCorner(body, 3.12, 0.5, 1.72));
    near(marks.sizeLines[2]?.to, fromCorner(body, 3.12, 1.3, 1.72));
    expect(marks.sizeLabels.map((l) => l.centimetres)).toEqual([200, 120, 80]);
    expect(marks.distanceLines).toEqual([]);
    expect(marks.distanceLabels).toEqual([]);
  });

  it.each([
    {
      name: 'raised, clear of every wall',
      box: { x: 100, y: 40, z: 50, length: 200, width: 120, height: 80 },
      lines: 6,
      labels: [
        [TO_CLOSED_END_TEXT, 100],
        [TO_DOOR_TEXT, 700],
        [TO_WALL_TEXT, 40],
        [TO_WALL_TEXT, 80],
        [TO_CEILING_TEXT, 120],
        [ABOVE_FLOOR_TEXT, 50],
      ],
    },
    {
      // 10 cm or less keeps the line without a label; on the floor there is no height line.
      name: 'on the floor, close to the closed end and one wall',
      box: { x: 10, y: 0, z: 0, length: 200, width: 230, height: 240 },
      lines: 5,
      labels: [[TO_DOOR_TEXT, 790]],
    },
  ])('distances: $name', ({ box, lines, labels }) => {
    const marks = ghostMarks(body, box, true);
    expect(marks.distanceLines).toHaveLength(lines);
    expect(marks.distanceLabels.map((l) => [l.text, l.centimetres])).toEqual(labels);
  });

  it('the door distance label stands halfway between ghost and door end', () => {
    const marks = ghostMarks(body, { x: 100, y: 40, z: 0, length: 200, width: 120, height: 80 }, true);
    near(marks.distanceLabels.find((l) => l.text === TO_DOOR_TEXT)?.position, fromCorner(body, 6.5, 0.03, 1));
  });
});
