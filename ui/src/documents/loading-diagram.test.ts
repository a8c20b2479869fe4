import { describe, expect, it } from 'vitest';
import type { Placement } from '../engine';
import { box, project } from '../engine/projects.fixture';
import { DIAGRAM_FAILED } from './errors';
import { badgeCentres, leaderCrossings, renderLoadingDiagram, type LoadingDiagramOptions } from './loading-diagram';

const subject = project([box('a', 3, 100, { color: 'red' }), box('d', 1, 100, { shape: 'cylinder', color: '#112233' })]);
const at = (instance: number, x: number, extra: Partial<Placement> = {}): Placement => ({
  unitId: `a:${instance}`,
  cargoId: 'a',
  instance,
  container: 0,
  x,
  y: 0,
  z: 0,
  length: 100,
  width: 100,
  height: 100,
  step: instance,
  ...extra,
});
const units = [at(1, 0), at(2, 100), at(3, 200)];
const top: LoadingDiagramOptions = { view: 'top' };

describe('loading diagram', () => {
  it.each<[string, Placement[], number, Partial<LoadingDiagramOptions>]>([
    ['a vehicle that does not exist', units, 1, {}],
    ['a canvas too narrow', units, 0, { width: 239 }],
    ['a canvas too tall', units, 0, { height: 2401 }],
    ['an unknown view', units, 0, { view: 'front' as never }],
    ['an unknown cargo row', [at(1, 0, { cargoId: 'x' })], 0, {}],
    ['a non-finite value', [at(1, Number.NaN)], 0, {}],
    ['a coordinate below zero', [at(1, -0.01)], 0, {}],
    ['a size of zero', [at(1, 0, { width: 0 })], 0, {}],
    ['a step that is not a whole number', [at(1, 0, { step: 1.5 })], 0, {}],
    ['a unit beyond the body', [at(1, 300.01)], 0, {}],
    ['more badges than the canvas holds', units, 0, { width: 240, showStepNumbers: true }],
  ])('refuses %s', (_, placements, vehicle, options) => {
    expect(() => renderLoadingDiagram(subject, placements, vehicle, { ...top, ...options })).toThrow(DIAGRAM_FAILED);
  });

  it('refuses a body without size', () => {
    const flat = { ...subject, equipment: { ...subject.equipment, height: 0 } };
    expect(() => renderLoadingDiagram(flat, [], 0, { view: 'side' })).toThrow(DIAGRAM_FAILED);
  });

  it('dims earlier units, highlights the current ones and numbers only them by default', () => {
    const svg = renderLoadingDiagram(subject, units, 0, { ...top, highlightUnitIds: ['a:3'] });
    expect(svg.match(/fill="#e0e5dc"/g)).toHaveLength(2);
    // A colour that is not #RRGGBB is drawn in the fallback fill.
    expect(svg).toContain('fill="#78a18a" stroke="#183e2b" stroke-width="3.5"');
    expect(svg.match(/font-size="24"[^>]*>(\d+)</g)?.map((t) => t.replace(/.*>/, '').replace('<', ''))).toEqual(['3']);
    expect(renderLoadingDiagram(subject, units, 0, { ...top, showStepNumbers: false })).not.toContain('font-size="24"');
    expect(renderLoadingDiagram(subject, units, 0, { ...top, showStepNumbers: true }).match(/font-size="24"/g)).toHaveLength(3);
  });

  it('draws an upright cylinder as an ellipse from above and with a dashed axis from the side', () => {
    const drum = { ...at(1, 0, { cargoId: 'd', unitId: 'd:1' }) };
    expect(renderLoadingDiagram(subject, [drum], 0, top)).toContain('<ellipse');
    const side = renderLoadingDiagram(subject, [drum], 0, { view: 'side' });
    expect(side).not.toContain('<ellipse');
    expect(side).toContain('stroke-dasharray="7 5"');
  });

  it('escapes its labels', () => {
    const svg = renderLoadingDiagram(subject, units, 0, { ...top, labels: { title: 'A & <B>', closedEnd: '"end"', doors: "Doors '→'" } });
    expect(svg).toContain('<title>A &amp; &lt;B&gt;</title>');
    expect(svg).toContain('&quot;end&quot;');
    expect(svg).toContain('Doors &apos;→&apos;');
  });

  // Side views of a stage in a 400 × 200 × 200 body: orange crates 120 × 80 × 100, blue cartons of 40.
  const sideProject = project([box('crate', 4, 100, { color: '#e7a35d', length: 120, width: 80 }), box('carton', 6, 40, { color: '#79aaa3' })]);
  const placed = (id: string, instance: number, step: number, x: number, y: number, z: number): Placement => {
    const [length, width, height] = id === 'crate' ? [120, 80, 100] : [40, 40, 40];
    return { unitId: `${id}:${instance}`, cargoId: id, instance, container: 0, x, y, z, length, width, height, step };
  };
  const side = (placements: readonly Placement[], current: readonly Placement[]) =>
    renderLoadingDiagram(sideProject, placements, 0, { view: 'side', width: 600, height: 248, highlightUnitIds: current.map((unit) => unit.unitId) });

  /** The fill seen at a point of the body (cm along it, cm above the floor): the last unit shape drawn there. */
  function seenFill(svg: string, x: number, z: number): string | null {
    const [, left, top, drawn] = /<rect x="([\d.]+)" y="([\d.]+)" width="([\d.]+)" height="[\d.]+" fill="#f7faf3"/.exec(svg)!.map(Number);
    const scale = drawn! / sideProject.equipment.length;
    const [px, py] = [left! + x * scale, top! + (sideProject.equipment.height - z) * scale];
    let seen: string | null = null;
    for (const [, rx, ry, w, h, fill] of svg.matchAll(/<rect x="([\d.]+)" y="([\d.]+)" width="([\d.]+)" height="([\d.]+)" fill="(#[0-9a-f]{6})" stroke="#(?:183e2b|a5afa0|65785e)"/g)) {
      if (px >= Number(rx) && px <= Number(rx) + Number(w) && py >= Number(ry) && py <= Number(ry) + Number(h)) seen = fill!;
    }
    return seen;
  }

  // An earlier crate at the near wall, this stage's cartons stacked behind it up to 160 cm,
  // then a crate beside it with a carton behind that.
  const before = placed('crate', 1, 1, 0, 0, 0);
  const stage = [...[0, 40, 80, 120].map((z, index) => placed('carton', index + 1, index + 2, 0, 160, z)), placed('crate', 2, 6, 120, 0, 0), placed('carton', 5, 7, 130, 160, 0)];
  it.each<[string, number, number, string]>([
    ['the earlier crate, grey, in front of the cartons of this stage', 20, 50, '#e0e5dc'],
    ['a carton of this stage above the earlier crate', 20, 130, '#79aaa3'],
    ['the crate of this stage in front of a carton of this stage', 150, 20, '#e7a35d'],
  ])('from the side each unit shows its own colour where it is seen: %s', (_, x, z, fill) => {
    expect(seenFill(side([before, ...stage], stage), x, z)).toBe(fill);
  });

  /** The badges' steps from left to right, and the leaders from each badge to its dot. */
  function badgesOf(svg: string) {
    const badges = [...svg.matchAll(/<rect x="([\d.]+)" y="37"[^>]*\/><text[^>]*>(\d+)</g)].map(([, x, step]) => ({ x: Number(x), step: Number(step) }));
    const leaders = [...svg.matchAll(/<line x1="([\d.]+)" y1="73" x2="([\d.]+)" y2="([\d.]+)"/g)].map(([, badge, x, y]) => ({ badge: Number(badge), x: Number(x), y: Number(y) }));
    return { steps: [...badges].sort((a, b) => a.x - b.x).map((badge) => badge.step), crossings: leaderCrossings(leaders.map((leader) => leader.badge), leaders) };
  }

  it('the badges read in step order where units lie out of it, and their leaders do not cross', () => {
    // A crate, then a short carton behind its closed-end half, then the next crate: from left to right the carton comes first.
    const units = [placed('crate', 1, 1, 0, 0, 0), placed('carton', 1, 2, 0, 160, 0), placed('crate', 2, 3, 120, 0, 0)];
    expect(badgesOf(side(units, units))).toEqual({ steps: [1, 2, 3], crossings: 0 });
  });

  it('the badges read in step order even where no straight leaders can avoid each other', () => {
    expect(badgesOf(side([before, ...stage], stage)).steps).toEqual([2, 3, 4, 5, 6, 7]);
  });

  it('lays badges out at their pitch, shifted inside the canvas', () => {
    expect(badgeCentres([100, 105, 110], 42, 1200)).toEqual([100, 154, 208]);
    // Near the right edge the row is shifted left to end at width − 56 − half a badge.
    expect(badgeCentres([1190, 1190], 42, 1200)).toEqual([1069, 1123]);
    // Units at the left start at 56 + half a badge.
    expect(badgeCentres([0, 0], 42, 1200)).toEqual([77, 131]);
  });
});
