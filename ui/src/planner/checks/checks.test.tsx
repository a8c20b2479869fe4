import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { axleProject, box, fourBoxes, project, tooManyBoxes } from '../../engine/projects.fixture';
import { compiledEngine, planningEngine } from '../../engine/wasm.fixture';
import type { Plan, Project } from '../../engine';
import { PlannerProvider } from '../context';
import { PlanningRuns } from '../runs';
import { cargoTotals, createPlannerSelectors, createPlannerStore } from '../state';
import { workspaceOf } from '../state/write.fixture';
import { AxleLoadTable, AxleLoadsPanel } from './AxleLoads';
import { ChecksTab } from './ChecksTab';
import { checksNeedAttention, summaryRows, unplacedRows } from './summary';

const engine = await planningEngine();
const module = await compiledEngine();
const fourPlan = engine.packProject(fourBoxes);
const partial = engine.packProject(tooManyBoxes);
const unweighed = project([box('a', 2), box('b', 3, 50, { weight: null })]);
const unweighedPlan = engine.packProject(unweighed);

function renderTab(subject: Project, plan: Plan | undefined): string {
  const workspace = workspaceOf([subject], { plans: plan ? { [subject.id]: plan } : {} });
  const store = createPlannerStore({ workspace });
  const runs = new PlanningRuns({ store, engine, module, createWorker: () => ({}) as never });
  const html = renderToStaticMarkup(
    <PlannerProvider value={{ store, engine, select: createPlannerSelectors(engine) }}>
      <ChecksTab runs={runs} ports={runs.write} blocked={false} progressive={false} />
    </PlannerProvider>,
  );
  store.getState().dispose();
  return html;
}

describe('the summary rows', () => {
  it.each([
    ['no plan', fourBoxes, undefined, [false, 'Calculate current plan to verify placement.'], [false, 'Result will appear after calculation'], [false, 'Add weight and calculate the plan.']],
    ['every unit placed', fourBoxes, fourPlan, [true, 'Boundaries, door opening'], [true, '4 of 4 places in the plan'], [true, 'Declared weight of placed cargo']],
    ['units left out', tooManyBoxes, partial, [true, 'Boundaries, door opening'], [false, `${partial.placements.length} of 60 places in the plan`], [true, 'Declared weight']],
    ['rows without weight', unweighed, unweighedPlan, [true, 'Boundaries'], [true, '5 of 5 places in the plan'], [false, 'Weight not set for 3 locations (1 items).']],
  ] as const)('with %s', (_, subject, plan, geometry, placed, mass) => {
    const html = renderTab(subject, plan);
    const rows = [...html.matchAll(/data-testid="check-(geometry|placed|mass)" data-satisfied="(true|false)">.*?<p>(.*?)<\/p>/g)].map((m) => [m[2] === 'true', m[3]]);
    expect(rows.map(([ok]) => ok)).toEqual([geometry[0], placed[0], mass[0]]);
    expect(rows[0]![1]).toContain(geometry[1]);
    expect(rows[1]![1]).toContain(placed[1]);
    expect(rows[2]![1]).toContain(mass[1]);
  });

  it('keeps the order of the tab: intro, summary, panels, strength row, unplaced list, closing note', () => {
    const html = renderTab(tooManyBoxes, partial);
    const order = ['Plan check', 'data-testid="check-geometry"', 'data-testid="quality-checks"', 'data-testid="container-balance"', 'data-testid="axle-loads"', 'Fastening and packaging strength', 'Not placed · 44', 'This is a planning tool.'];
    const at = order.map((needle) => html.indexOf(needle));
    expect(at.every((index) => index >= 0)).toBe(true);
    expect([...at].sort((a, b) => a - b)).toEqual(at);
  });

  it('lists one button per row with units left out, with its first reason and count', () => {
    const two = project([box('a', 1), box('big', 2, 500)]);
    const plan = engine.packProject(two);
    expect(unplacedRows(two, plan).map(({ row, count }) => [row.id, count])).toEqual([['big', 2]]);
    const html = renderTab(two, plan);
    expect(html).toMatch(/<button[^>]*class="checks-unplaced__row"[^>]*><strong>Box big<\/strong><span>[^<]+<\/span><span>2 pcs.<\/span><\/button>/);
  });

  it.each([
    ['no plan, all weighed', undefined, cargoTotals(fourBoxes.cargo), false],
    ['every unit placed', fourPlan, cargoTotals(fourBoxes.cargo), false],
    ['units left out', partial, cargoTotals(tooManyBoxes.cargo), true],
    ['no plan, a row without weight', undefined, cargoTotals(unweighed.cargo), true],
  ])('shows the warning dot on the tab: %s', (_, plan, totals, dot) => {
    expect(checksNeedAttention(plan, totals)).toBe(dot);
    expect(summaryRows(plan, totals)).toHaveLength(3);
  });
});

describe('axle loads', () => {
  const axlePlan = engine.packProject(axleProject);

  it.each([
    ['metric', undefined, ['Calculated, kg', 'Limit, kg', 'Remaining capacity, kg']],
    ['imperial', 'imperial', ['Calculated, lb', 'Limit, lb', 'Remaining capacity, lb']],
  ] as const)('heads the table in the project units: %s', (_, unitSystem, headers) => {
    const subject: Project = unitSystem ? { ...axleProject, unitSystem } : axleProject;
    const result = engine.axleLoads(subject, axlePlan, 0);
    expect(result.status).toBe('calculated');
    const html = renderToStaticMarkup(<AxleLoadTable result={result} unitSystem={subject.unitSystem} />);
    for (const header of headers) expect(html).toContain(`<th scope="col">${header}</th>`);
    expect(html).toContain('data-key="front"');
  });

  it.each([
    ['a calculated result', axleProject, axlePlan, {}, true],
    ['no axle model', fourBoxes, fourPlan, {}, false],
    ['no current plan', axleProject, undefined, {}, false],
    ['editing blocked', axleProject, axlePlan, { disabled: true }, false],
    ['a search in flight', axleProject, axlePlan, { optimizing: true }, false],
  ] as const)('"Axle load balancing" with %s', (_, subject, plan, flags, enabled) => {
    const html = renderToStaticMarkup(
      <AxleLoadsPanel engine={engine} project={subject} plan={plan} vehicleIndex={0} canOptimize optimizing={false} disabled={false} onOptimize={() => {}} {...flags} />,
    );
    const button = /<button[^>]*data-testid="axle-balance"[^>]*>([^<]*)</.exec(html)!;
    expect(button[0].includes('disabled')).toBe(!enabled);
    expect(button[1]).toBe('optimizing' in flags ? 'Searching axle load arrangements…' : 'Axle load balancing');
  });
});
