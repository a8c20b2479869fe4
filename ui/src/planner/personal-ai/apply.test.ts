import { describe, expect, it } from 'vitest';
import { APPLIED_TOAST, PLAN_CHANGED, aiStateKey, type DraftCandidate } from '../../ai';
import { box, project } from '../../engine/projects.fixture';
import type { Plan } from '../../engine';
import { REASONS, commitProjectChange } from '../state';
import { workspaceOf, writeFixture, type WriteFixture } from '../state/write.fixture';
import { applyPersonalAiProposal } from './apply';

const start = project([box('a', 4, 40, { weight: 10 })], { id: 'p1' });

/** A stored plan and a proposal made from it: the same rows in two vehicles. */
async function proposed(): Promise<{ fixture: WriteFixture; candidate: DraftCandidate; baseStateKey: string }> {
  const probe = await writeFixture(workspaceOf([start]));
  const plan = probe.engine.packProject(start);
  const fixture = await writeFixture(workspaceOf([start], { plans: { p1: plan } }));
  const engine = fixture.engine;
  const next = { ...start, equipment: { ...start.equipment, count: 2 } };
  const nextPlan = engine.packProject(next);
  const quality = engine.layoutQuality(start, plan);
  const candidate: DraftCandidate = { project: next, plan: nextPlan, changes: ['x'], changedUnits: 0, before: quality, after: engine.layoutQuality(next, nextPlan) };
  return { fixture, candidate, baseStateKey: aiStateKey(start, plan, engine) };
}

describe('applying a personal AI proposal', () => {
  it('writes one history entry with its reason, pushes undo and tells the user', async () => {
    const { fixture, candidate, baseStateKey } = await proposed();
    fixture.store.getState().patch({ selectedUnitId: 'a:1', selectedCargoId: 'a', containerIndex: 0 });
    await expect(applyPersonalAiProposal(fixture.ports, candidate, baseStateKey)).resolves.toBe('applied');
    const state = fixture.store.getState();
    const entries = state.workspace.histories!.p1!.entries;
    expect(entries.at(-1)!.reason).toBe(REASONS.personalAi);
    expect(entries.filter((entry) => entry.reason === REASONS.personalAi)).toHaveLength(1);
    expect(state.workspace.projects[0]!.equipment.count).toBe(2);
    expect(state.workspace.projects[0]!.updatedAt).toBe('2026-03-04T05:06:07.000Z');
    expect(state.undoStack.past).toHaveLength(1);
    expect([state.selectedUnitId, state.selectedCargoId, state.toast]).toEqual([null, null, APPLIED_TOAST]);
    expect(fixture.stopRuns).toHaveBeenCalled();
  });

  it('refuses a proposal once the plan was moved by hand, writing nothing', async () => {
    const { fixture, candidate, baseStateKey } = await proposed();
    const state = fixture.store.getState();
    const plan = state.workspace.plans.p1 as Plan;
    // The user drags the first unit to the free floor behind the others.
    const end = Math.max(...plan.placements.map((p) => p.x + p.length));
    const [first, ...rest] = plan.placements;
    const moved: Plan = { ...plan, placements: [...rest, { ...first!, x: end, y: 0, z: 0 }] };
    await expect(commitProjectChange(fixture.ports, { project: start, plan: moved, reason: REASONS.positionDialog })).resolves.toBe(true);
    const written = fixture.written.length;
    await expect(applyPersonalAiProposal(fixture.ports, candidate, baseStateKey)).resolves.toBe('changed');
    expect(fixture.written).toHaveLength(written);
    expect(fixture.store.getState().toast).toBe(PLAN_CHANGED);
  });

  it('refuses a proposal made for another project', async () => {
    const { fixture, candidate, baseStateKey } = await proposed();
    const other = { ...candidate, project: { ...candidate.project, id: 'p2' } };
    await expect(applyPersonalAiProposal(fixture.ports, other, baseStateKey)).resolves.toBe('changed');
  });
});
