import { describe, expect, it } from 'vitest';
import type { Placement } from '../engine';
import { box, project } from '../engine/projects.fixture';
import { DIAGRAM_FAILED } from './errors';
import { badgeCentres, renderLoadingDiagram, type LoadingDiagramOptions } from './loading-diagram';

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

  it('lays badges out at their pitch, shifted inside the canvas', () => {
    expect(badgeCentres([100, 105, 110], 42, 1200)).toEqual([100, 154, 208]);
    // Near the right edge the row is shifted left to end at width − 56 − half a badge.
    expect(badgeCentres([1190, 1190], 42, 1200)).toEqual([1069, 1123]);
    // Units at the left start at 56 + half a badge.
    expect(badgeCentres([0, 0], 42, 1200)).toEqual([77, 131]);
  });
});
