import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { axleProject, fourBoxes } from '../../engine/projects.fixture';
import { planningEngine } from '../../engine/wasm.fixture';
import type { AxleOptimization } from '../../engine';
import { AxleReview } from './AxleReview';

const engine = await planningEngine();
const plan = engine.packProject(axleProject);
const loads = engine.axleLoads(axleProject, plan, 0);
const unconfigured = { ...engine.axleLoads(fourBoxes, engine.packProject(fourBoxes), 0), container: 1 };
const third = { ...loads, container: 2 };

const found: AxleOptimization = {
  fingerprint: plan.fingerprint,
  baseline: [loads, unconfigured, third],
  candidates: [{ id: 'axle-balanced', title: 'balanced', plan, axles: [loads, unconfigured, third] }],
  attempts: 42,
  duration: 1250,
};

const render = (optimization: AxleOptimization, disabled = false) =>
  renderToStaticMarkup(<AxleReview project={axleProject} optimization={optimization} disabled={disabled} onApply={() => {}} onClose={() => {}} />);

describe('the axle review', () => {
  it('compares now and proposed for each vehicle with an axle model, keeping the vehicle numbers', () => {
    expect(unconfigured.status).toBe('not-configured');
    const html = render(found);
    expect(html).toContain('Arrangements checked: 42 · 1.3 s');
    expect([...html.matchAll(/data-testid="axle-review-vehicle" data-vehicle="(\d)"><h4>([^<]*)<\/h4>/g)].map((m) => [m[1], m[2]])).toEqual([
      ['1', 'Vehicle 1'],
      ['3', 'Vehicle 3'],
    ]);
    expect(html.match(/data-testid="axle-table"/g)).toHaveLength(4);
    expect(html).toContain('Apply axle load balancing</button>');
    expect(html).toContain('Estimated values. Check loads on scales and against the vehicle documents.');
  });

  it.each([
    ['its reason', { reason: { key: 'Модель осей не задана.' } }, 'No axle model configured.'],
    ['no reason', {}, 'No safe axle load improvement found. The current plan is preserved.'],
  ])('without a candidate shows %s and only the keep button', (_, extra, text) => {
    const html = render({ ...found, candidates: [], ...extra });
    expect(html).toContain(text);
    expect(html).not.toContain('axle-review-vehicle');
    expect(html.match(/<button type="button" class="planner-button"/g)).toHaveLength(1);
    expect(html).toContain('Keep the current plan</button>');
  });

  it('disables applying while editing is blocked and keeps the comparison', () => {
    const html = render(found, true);
    expect(/<button[^>]*data-testid="axle-review-apply"[^>]*disabled=""/.test(html)).toBe(true);
    expect(html.match(/data-testid="axle-table"/g)).toHaveLength(4);
  });
});
