import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { box, emptyProject, fourBoxes, invalidProject } from '../../engine/projects.fixture';
import { compiledEngine, planningEngine } from '../../engine/wasm.fixture';
import type { Project } from '../../engine';
import { PlannerProvider } from '../context';
import { createPlannerSelectors, createPlannerStore, type RunState } from '../state';
import { workspaceOf } from '../state/write.fixture';
import { CalculateButton, SearchControls } from './RunControls';
import { PlanningRuns } from './runs';

const engine = await planningEngine();
const module = await compiledEngine();
const plan = engine.packProject(fourBoxes);

function render(project: Project, options: { planned?: boolean; run?: Partial<RunState>; blocked?: boolean }, which: 'calculate' | 'search') {
  const workspace = workspaceOf([project], { plans: options.planned ? { [project.id]: plan } : {} });
  const store = createPlannerStore({ workspace });
  store.getState().patchRun(options.run ?? {});
  // Rendering on the server reads a store's initial state: it is the patched one here.
  store.getInitialState = store.getState;
  const runs = new PlanningRuns({ store, engine, module, createWorker: () => ({}) as never });
  const blocked = options.blocked ?? false;
  const html = renderToStaticMarkup(
    <PlannerProvider value={{ store, engine, select: createPlannerSelectors(engine) }}>
      {which === 'calculate' ? <CalculateButton runs={runs} blocked={blocked} /> : <SearchControls runs={runs} blocked={blocked} />}
    </PlannerProvider>,
  );
  store.getState().dispose();
  return html;
}

const calculating = { calculating: true };

describe('CalculateButton', () => {
  it.each([
    ['no plan', fourBoxes, {}, 'Calculate loading', true],
    ['a current plan', fourBoxes, { planned: true }, 'Recalculate', true],
    ['a plan for other inputs', { ...fourBoxes, cargo: [box('a', 3)] }, { planned: true }, 'Calculate loading', true],
    ['a calculation in flight, even while blocked', fourBoxes, { run: calculating, blocked: true }, 'Undo', true],
    ['editing blocked', fourBoxes, { blocked: true }, 'Calculate loading', false],
    ['no units', emptyProject, {}, 'Calculate loading', false],
    ['validation messages', invalidProject, {}, 'Calculate loading', false],
  ] as const)('with %s', (_, project, options, label, enabled) => {
    const html = render(project, options, 'calculate');
    expect(html).toContain(`${label}</button>`);
    expect(/<button[^>]*disabled/.test(html)).toBe(!enabled);
  });
});

describe('CalculateButton progress', () => {
  it.each([
    ['the completion of a calculation', { calculating: true, attempts: 4 }, true],
    ['a calculation before its completion starts', { calculating: true, attempts: 0 }, false],
    ['an improvement search (its own controls count)', { calculating: true, improving: true, attempts: 4 }, false],
  ])('counts the layouts tried during %s', (_, run, shown) => {
    const html = render(fourBoxes, { run }, 'calculate');
    expect(html.includes('data-testid="calculate-progress"')).toBe(shown);
    expect(html.includes('Attempts checked: 4')).toBe(shown);
  });
});

describe('SearchControls', () => {
  const improve = (html: string) => /<button[^>]*data-testid="improve"[^>]*>/.exec(html)![0];

  it.each([
    ['a current plan', { planned: true }, true],
    ['no current plan', {}, false],
    ['a run in flight', { planned: true, run: calculating }, false],
    ['editing blocked', { planned: true, blocked: true }, false],
  ] as const)('"Improve layout" with %s', (_, options, enabled) => {
    const html = render(fourBoxes, options, 'search');
    expect(html).toContain('Improve layout</button>');
    expect(improve(html).includes('disabled')).toBe(!enabled);
    expect(html).not.toContain('Stop search');
  });

  it.each([
    ['an improvement search', { improving: true }],
    ['an axle search', { axleSearching: true }],
  ])('shows the attempts and "Stop search" during %s', (_, run) => {
    const html = render(fourBoxes, { planned: true, run: { calculating: true, attempts: 7, ...run } }, 'search');
    expect(html).toContain('Attempts checked: 7');
    expect(html).toContain('Stop search</button>');
  });
});
