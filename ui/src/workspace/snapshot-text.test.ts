import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { PlanningEngine } from '../engine';
import { box } from '../engine/projects.fixture';
import { planningEngine } from '../engine/wasm.fixture';
import { normalizeWorkspaceSnapshot, type WorkspaceSnapshot } from './snapshot';
import { contentText, snapshotText } from './snapshot-text';
import { fromFile, sampleSnapshot } from './snapshot.fixture';

let engine: PlanningEngine;
let valid: WorkspaceSnapshot;

beforeAll(async () => {
  engine = await planningEngine();
  valid = normalizeWorkspaceSnapshot(fromFile(sampleSnapshot(engine)), engine);
});

const withWorkspace = (snapshot: WorkspaceSnapshot, change: (workspace: any) => any): WorkspaceSnapshot => ({ ...snapshot, workspace: change(snapshot.workspace) });
const content = (s: WorkspaceSnapshot) => JSON.stringify({ workspace: s.workspace, preferences: s.preferences, personalAI: s.personalAI });

describe('the snapshot text from kept record texts', () => {
  const cases: [string, (s: WorkspaceSnapshot) => unknown][] = [
    ['as normalised', (s) => s],
    ['members in another order, as a file may give them', (s) => {
      const { personalAI, preferences, workspace, ...rest } = s;
      const { plans, ...others } = workspace;
      return { personalAI, ...rest, workspace: { plans, ...others }, preferences };
    }],
    ['null-prototype maps and an empty catalogue', (s) => withWorkspace(s, (w) => ({ ...w, catalog: [], plans: Object.assign(Object.create(null), w.plans) }))],
    ['an optional member present as undefined', (s) => withWorkspace(s, (w) => ({ ...w, branding: undefined, projects: [{ ...w.projects[0], floorFirst: undefined }, w.projects[1]] }))],
    ['texts that need escaping', (s) => withWorkspace(s, (w) => ({ ...w, projects: [{ ...w.projects[0], name: 'Line\n"quoted" \u2028 \ud800 ü' }, w.projects[1]] }))],
  ];
  it.each(cases)('equals JSON.stringify: %s', (_name, make) => {
    const snapshot = make(valid) as WorkspaceSnapshot;
    expect(snapshotText(snapshot)).toBe(JSON.stringify(snapshot));
    expect(contentText(snapshot)).toBe(content(snapshot));
    // A second time, from the kept texts, the same.
    expect(snapshotText(snapshot)).toBe(JSON.stringify(snapshot));
  });

  it('writes only the changed project again after a one-row change', () => {
    const workspace = valid.workspace;
    snapshotText(valid);
    const [first, second] = workspace.projects;
    const changed = { ...first!, cargo: [...first!.cargo, box('new', 1)] };
    const next = withWorkspace(valid, (w) => ({ ...w, projects: [changed, second] }));
    const written: unknown[] = [];
    const stringify = JSON.stringify;
    const spy = vi.spyOn(JSON, 'stringify').mockImplementation(((value: unknown, ...rest: never[]) => {
      written.push(value);
      return stringify(value, ...rest);
    }) as typeof JSON.stringify);
    let text: string;
    try {
      text = snapshotText(next);
    } finally {
      spy.mockRestore();
    }
    expect(text).toBe(JSON.stringify(next));
    expect(written).toContain(changed);
    expect(written).not.toContain(second);
    expect(written).not.toContain(workspace.plans.p1);
    expect(written).not.toContain(workspace.histories!.p1);
  });
});
