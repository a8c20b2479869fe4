import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { box, project } from '../../engine/projects.fixture';
import { planningEngine } from '../../engine/wasm.fixture';
import type { Plan, Project, SecuringCase, SecuringCaseResult, SecuringData } from '../../engine';
import { activeProjectOf, commitUndoableChange, REASONS, undo } from '../state';
import { workspaceOf, writeFixture } from '../state/write.fixture';
import { editStateKey, saveSecuringCases, saveUnitCodes } from './save';
import { casesOfVehicle, SecuringEvaluations, withCase } from './securing';
import { SecuringCaseEditor } from './SecuringCaseEditor';
import { SecuringCaseLine, SecuringCasesPanel } from './SecuringCasesPanel';
import { UnitCodeDialog } from './UnitIdentifiersPanel';

const engine = await planningEngine();
// Two vehicles: eight boxes fill the first, the rest go to the second.
const twoBodies = project([box('a', 10)], { equipment: { ...project([]).equipment, count: 2 } });
const plan = engine.packProject(twoBodies);
const unitIn = (index: number) => plan.placements.find((placement) => placement.container === index)!.unitId;

function caseFor(unitId: string, name = ''): SecuringCase {
  return { ...engine.newSecuringCase(unitId), name };
}

function withCases(subject: Project, cases: readonly SecuringCase[]): Project {
  return { ...subject, securing: { ...engine.newSecuringData(), cases } };
}

const renderPanel = (subject: Project, stored: Plan | undefined, vehicleIndex: number, onSave?: () => Promise<boolean>) =>
  renderToStaticMarkup(
    <SecuringCasesPanel
      engine={engine}
      project={subject}
      plan={stored}
      vehicleIndex={vehicleIndex}
      stateKey="key"
      disabled={false}
      {...(onSave ? { onSave } : {})}
    />,
  );

describe('securing cases of a vehicle', () => {
  it('shows a case under the vehicle of its unit, and a case of a unit not placed under the first', () => {
    const subject = withCases(twoBodies, [caseFor(unitIn(0), 'front'), caseFor(unitIn(1), 'second'), caseFor('a:99', 'gone')]);
    const names = (index: number) => casesOfVehicle(subject.securing, plan, index).map((entry) => entry.name);
    expect(names(0)).toEqual(['front', 'gone']);
    expect(names(1)).toEqual(['second']);
    const first = renderPanel(subject, plan, 0, async () => true);
    expect(first).toContain('a:99 <span class="checks-alert">The cargo unit was not found in the current layout.</span>');
  });

  it.each([
    ['no cases', 0, true],
    ['499 cases', 499, true],
    ['500 cases', 500, false],
  ])('"Add securing case" with %s', (_, count, enabled) => {
    const cases = Array.from({ length: count }, (_, index) => ({ ...caseFor(unitIn(0)), id: `00000000-0000-4000-8000-${String(index).padStart(12, '0')}` }));
    const html = renderPanel(withCases(twoBodies, cases), plan, 0, async () => true);
    const button = /<button[^>]*data-testid="securing-add"[^>]*>/.exec(html)![0];
    expect(button.includes('disabled')).toBe(!enabled);
  });

  it('is read-only without a save: no add, edit or delete', () => {
    const html = renderPanel(withCases(twoBodies, [caseFor(unitIn(0), 'front')]), plan, 0);
    expect(html).toContain('front');
    expect(html).not.toContain('securing-add');
    expect(html).not.toContain('Delete');
  });

  it('asks for a plan before a case can be added', () => {
    expect(renderPanel(twoBodies, undefined, 0, async () => true)).toContain('Calculate an up-to-date plan first.');
  });
});

describe('the evaluation of the cases', () => {
  it('shows a result only for the pair it was computed for, whatever order the answers come in', async () => {
    const answers = new Map<Project, (results: SecuringCaseResult[]) => void>();
    let changes = 0;
    const evaluations = new SecuringEvaluations(
      (subject) => new Promise((resolve) => answers.set(subject, resolve)),
      () => (changes += 1),
    );
    const older = withCases(twoBodies, [caseFor(unitIn(0), 'old')]);
    const newer = withCases(twoBodies, [caseFor(unitIn(0), 'new')]);
    const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
    evaluations.request(older, plan);
    await tick();
    evaluations.request(newer, plan);
    await tick();
    expect(answers.size).toBe(2);
    const result = (subject: Project) => [{ caseId: subject.securing!.cases[0]!.id } as SecuringCaseResult];
    answers.get(newer)!(result(newer));
    await Promise.resolve();
    answers.get(older)!(result(older));
    await tick();
    const view = evaluations.view(newer, plan);
    expect(view.state === 'done' && [...view.results.keys()]).toEqual([newer.securing!.cases[0]!.id]);
    expect(evaluations.view(older, plan).state).toBe('pending');
    expect(changes).toBe(1);
  });

  it('evaluates only the latest of requests made within one task', async () => {
    const asked: Project[] = [];
    const evaluations = new SecuringEvaluations(async (subject) => (asked.push(subject), []), () => {});
    const older = withCases(twoBodies, []);
    evaluations.request(older, plan);
    evaluations.request(twoBodies, plan);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(asked).toEqual([twoBodies]);
    expect(evaluations.view(twoBodies, plan).state).toBe('done');
  });

  it('shows a failure for its pair', async () => {
    const evaluations = new SecuringEvaluations(() => Promise.reject(new Error('engine')), () => {});
    evaluations.request(twoBodies, plan);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(evaluations.view(twoBodies, plan).state).toBe('failed');
  });

  it('asks to check again after a recalculation moves the bound unit', async () => {
    const single = project([box('a', 2)]);
    const first = engine.packProject(single);
    const unitId = first.placements[0]!.unitId;
    const data: SecuringData = engine.newSecuringData();
    const bound = { ...caseFor(unitId, 'bound'), binding: await engine.bindSecuringCase(single, first, unitId, data.epoch) };
    const subject = { ...single, securing: { ...data, cases: [bound] } };
    const [before] = await engine.evaluateSecuringCases(subject, first);
    expect(before!.status).not.toBe('stale');
    const moved: Plan = { ...first, placements: first.placements.map((placement) => (placement.unitId === unitId ? { ...placement, x: placement.x + 150 } : placement)) };
    const [after] = await engine.evaluateSecuringCases(subject, moved);
    expect(after!.status).toBe('stale');
    const html = renderToStaticMarkup(
      <SecuringCaseLine
        engine={engine}
        entry={bound}
        placement={moved.placements[0]}
        rows={new Map(single.cargo.map((row) => [row.id, row]))}
        result={after}
        editing={false}
        actions
        actionsDisabled={false}
        onEdit={() => {}}
        onDelete={() => {}}
      />,
    );
    expect(html).toContain('<p class="checks-status" data-testid="securing-status">Check the measurements against the current plan.</p>');
    expect(html).toContain('The strap count is undetermined.');
  });
});

describe('saving cases and codes', () => {
  const subject = project([box('a', 2)]);
  const packed = engine.packProject(subject);

  async function planned() {
    const fixture = await writeFixture(workspaceOf([subject], { plans: { [subject.id]: packed } }));
    const state = () => fixture.store.getState();
    const active = () => activeProjectOf(state().workspace);
    const key = () => editStateKey(fixture.engine, active(), state().workspace.plans[subject.id]);
    const rendered = { epoch: state().epoch, projectId: subject.id };
    const workbook = (name: string) => withCase(fixture.engine.newSecuringData(), caseFor(packed.placements[0]!.unitId, name));
    return { fixture, state, active, key, rendered, workbook };
  }

  it('stores the cases with the plan kept, one history entry, an undo step and the reason as toast', async () => {
    const { fixture, state, active, key, rendered, workbook } = await planned();
    expect(await saveSecuringCases(fixture.ports, rendered, workbook('first'), key())).toBe(true);
    expect(active().securing!.cases.map((entry) => entry.name)).toEqual(['first']);
    expect(state().workspace.plans[subject.id]).toBe(packed);
    expect(state().workspace.histories![subject.id]!.entries.at(-1)!.reason).toBe(REASONS.securingCases);
    expect(state().undoStack.past).toHaveLength(1);
    expect(state().toast).toBe(REASONS.securingCases);
  });

  type Saved = Awaited<ReturnType<typeof planned>>;
  const codes = (f: Saved) => saveUnitCodes(f.fixture.ports, f.rendered, { version: 1, bindings: [{ unitId: packed.placements[0]!.unitId, kind: 'barcode', value: 'X1' }] }, f.key());
  const recalculation = (f: Saved) => {
    const again = f.fixture.engine.packProject(f.active());
    // The same units in another order: a new stored plan, so a new key.
    const moved: Plan = { ...again, placements: [...again.placements].reverse().map((p, i) => ({ ...p, step: i + 1 })) };
    return commitUndoableChange(f.fixture.ports, { project: f.active(), plan: moved, reason: REASONS.recalculated });
  };

  it.each([
    ['a recalculation', async () => true, recalculation],
    ['an undo', codes, (f: Saved) => undo(f.fixture.ports).then(() => true)],
  ])('writes nothing after %s in between (a stale key)', async (_, before, between) => {
    const f = await planned();
    expect(await before(f)).toBe(true);
    const opened = f.key();
    expect(await between(f)).toBe(true);
    expect(f.key()).not.toBe(opened);
    const writes = f.fixture.written.length;
    expect(await saveSecuringCases(f.fixture.ports, f.rendered, f.workbook('late'), opened)).toBe(false);
    expect(f.fixture.written).toHaveLength(writes);
    expect(f.active().securing).toBeUndefined();
  });

  it.each([
    ['another epoch', (f: Awaited<ReturnType<typeof planned>>) => ({ ...f.rendered, epoch: f.rendered.epoch + 1 })],
    ['another project', (f: Awaited<ReturnType<typeof planned>>) => ({ ...f.rendered, projectId: 'other' })],
  ])('refuses a save rendered on %s', async (_, rendered) => {
    const f = await planned();
    expect(await saveSecuringCases(f.fixture.ports, rendered(f), f.workbook('x'), f.key())).toBe(false);
    expect(f.active().securing).toBeUndefined();
  });

  it('refuses data that fails its schema', async () => {
    const f = await planned();
    const broken = { version: 1, bindings: [{ unitId: packed.placements[0]!.unitId, kind: 'sscc', value: 'not digits' }] } as const;
    expect(await saveUnitCodes(f.fixture.ports, f.rendered, broken, f.key())).toBe(false);
    expect(f.active().unitIdentifiers).toBeUndefined();
  });
});

describe('a dialog whose state key changed', () => {
  const entry = caseFor(unitIn(0), 'open');
  const editor = (stateKey: string, saveFailed: boolean) =>
    renderToStaticMarkup(
      <SecuringCaseEditor
        engine={engine}
        project={twoBodies}
        plan={plan}
        stateKey={stateKey}
        openedKey="opened"
        initial={entry}
        isNew={false}
        workbook={engine.newSecuringData()}
        result={undefined}
        disabled={false}
        saveFailed={saveFailed}
        onSave={async () => {}}
        onClose={() => {}}
      />,
    );

  it.each([
    ['the key it opened with', 'opened', false, 'The measurements have not yet been checked against the current layout.', false],
    ['a changed key', 'later', false, 'The plan has changed. Open the case again.', true],
    ['a refused save', 'opened', true, 'The case was not saved. The plan or workspace has changed.', false],
  ])('the case editor with %s', (_, key, failed, text, locked) => {
    const html = editor(key, failed);
    expect(html).toContain(text);
    expect(/<fieldset disabled=""/.test(html)).toBe(locked);
    expect(/<button type="submit"[^>]*disabled=""/.test(html)).toBe(locked);
  });

  it('the code dialog with a changed key says so and cannot assign', () => {
    const html = renderToStaticMarkup(
      <UnitCodeDialog engine={engine} project={twoBodies} plan={plan} vehicleIndex={0} unitId={unitIn(0)} editing={{ unitId: unitIn(0), kind: 'barcode', value: 'X' }} stale saving={false} saveFailed={false} onSave={async () => {}} onClose={() => {}} />,
    );
    expect(html).toContain('The plan changed. Open the code assignment again.');
    expect(/<button[^>]*data-testid="unit-code-submit"[^>]*disabled=""/.test(html)).toBe(true);
  });
});
