import { describe, expect, it, vi } from 'vitest';
import { approveImport, buildImportPreview, importBase, IMPORT_TEXTS, type ImportDraft } from '../../ai/import';
import { importRow } from '../../ai/import/import.fixture';
import { box, project } from '../../engine/projects.fixture';
import { WAIT_FOR_SAVING } from '../../workspace';
import { workspaceOf, writeFixture } from '../state/write.fixture';
import { applyDocumentImport, catalogStateOf, IMPORT_APPLIED } from './apply';

const start = project([box('old', 1)], { id: 'p1' });
const draft: ImportDraft = {
  origin: 'proposal',
  sourceKind: 'agent',
  sourceName: 'Quillabrandt-draft.json',
  summary: '',
  notes: [],
  shipmentMassKg: null,
  items: [importRow({ codes: [{ scheme: 'sku', value: 'PU-1' }] })],
};

/** A planner with the project, a draft reviewed and approved against it, and the deps of the apply. */
async function approved() {
  const fixture = await writeFixture(workspaceOf([start, project([], { id: 'p2' })]));
  const state = fixture.store.getState();
  const catalog = catalogStateOf(state.workspace);
  const given = new Map<string, string>();
  const preview = buildImportPreview({
    draft,
    decisions: {},
    project: start,
    catalog,
    replace: false,
    keepSources: false,
    ids: (key) => given.get(key) ?? given.set(key, crypto.randomUUID()).get(key)!,
    checks: fixture.engine,
  });
  const approval = await approveImport(draft, preview, await importBase(start, catalog));
  const calculate = vi.fn();
  const close = vi.fn();
  return { fixture, preview, approval, deps: { write: fixture.ports, calculate, close } };
}

describe('applying an approved import in the planner', () => {
  it('writes the rows and the catalogue entry as one undoable patch, then calculates, closes and tells the user', async () => {
    const { fixture, preview, approval, deps } = await approved();
    await expect(applyDocumentImport(deps, preview, draft, approval)).resolves.toBe(true);
    const state = fixture.store.getState();
    const stored = state.workspace.projects.find((p) => p.id === 'p1')!;
    expect(stored.cargo.map((row) => row.name)).toEqual([start.cargo[0]!.name, 'Pump unit']);
    expect(state.workspace.catalog.map((entry) => entry.name)).toEqual(['Pump unit']);
    const entryId = state.workspace.catalog[0]!.id;
    expect(state.workspace.catalogIdentity).toEqual({ [entryId]: { productId: entryId, codes: [{ scheme: 'sku', value: 'PU-1' }] } });
    expect(state.undoStack.past).toHaveLength(1);
    expect(deps.calculate).toHaveBeenCalledWith(stored);
    expect(deps.close).toHaveBeenCalledOnce();
    expect(state.toast).toBe(IMPORT_APPLIED);
  });

  it.each([
    [
      'a catalogue saved between the approval and the apply',
      async (f: Awaited<ReturnType<typeof approved>>['fixture']) => {
        const { workspace } = f.store.getState();
        await f.store.getState().writeWorkspace({ ...workspace, catalog: [box('elsewhere', 1)] });
      },
      IMPORT_TEXTS.baseChanged,
    ],
    [
      'another project made the active one',
      async (f: Awaited<ReturnType<typeof approved>>['fixture']) => {
        const { workspace } = f.store.getState();
        await f.store.getState().writeWorkspace({ ...workspace, activeId: 'p2' });
      },
      IMPORT_TEXTS.baseChanged,
    ],
  ])('refuses %s with a toast and writes nothing', async (_label, change, toast) => {
    const { fixture, preview, approval, deps } = await approved();
    await change(fixture);
    const written = fixture.written.length;
    const before = fixture.store.getState().workspace;
    await expect(applyDocumentImport(deps, preview, draft, approval)).resolves.toBe(false);
    expect(fixture.written).toHaveLength(written);
    expect(fixture.store.getState().workspace).toBe(before);
    expect(fixture.store.getState().toast).toBe(toast);
    expect([deps.calculate, deps.close].map((fn) => fn.mock.calls.length)).toEqual([0, 0]);
  });

  it('waits for a write in progress: nothing is read or written while the edit gate is closed', async () => {
    const { fixture, preview, approval, deps } = await approved();
    fixture.store.setState({ commitRunning: true });
    await expect(applyDocumentImport(deps, preview, draft, approval)).resolves.toBe(false);
    expect(fixture.store.getState().toast).toBe(WAIT_FOR_SAVING);
    expect(fixture.written).toHaveLength(0);
  });
});
