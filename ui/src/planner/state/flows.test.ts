import { describe, expect, it, vi } from 'vitest';
import { box, project } from '../../engine/projects.fixture';
import type { CargoItem, Project } from '../../engine';
import { translatorFor } from '../../i18n';
import {
  applyPallets,
  applyTeamCatalogEntries,
  openSharedRevision,
  openTeamRevision,
  projectText,
  sharedLocalId,
  sharedRevisionCallbacks,
  type SharedRevision,
} from './flows';
import { FLOW_MESSAGES, WRITE_MESSAGES } from './messages';
import { addProject, startFirstProject } from './projects';
import { REASONS } from './reasons';
import { activeProjectOf } from './selectors';
import type { SharedProjectLink } from './store';
import { workspaceOf, writeFixture, type WriteFixture } from './write.fixture';

const ORG = '6f1c2a7e-3b4d-4c5e-8f90-1a2b3c4d5e6f';
const cartons = project([box('a', 12, 40, { stackable: false, weight: 12 })], { id: 'p1' });
const english = translatorFor('en');
const active = (fixture: WriteFixture) => activeProjectOf(fixture.store.getState().workspace);

describe('applyPallets', () => {
  async function palletized() {
    const fixture = await writeFixture(workspaceOf([cartons]));
    const spec = fixture.engine.palletPresets()[0]!.spec;
    const random = Uint8Array.from({ length: 16 * 12 }, (_, i) => i);
    const result = fixture.engine.palletize(cartons, { selectedCargoIds: ['a'], spec }, random, 'en');
    return { fixture, rows: result.cargo, startedFrom: result.sourceProject };
  }

  it('stores pallet rows for the project the planner started from', async () => {
    const { fixture, rows, startedFrom } = await palletized();
    expect(await applyPallets(fixture.ports, rows, startedFrom)).toBe(true);
    expect(active(fixture).cargo).toEqual(rows);
    expect(fixture.store.getState().toast).toBe(FLOW_MESSAGES.palletsSaved);
  });

  it.each<[string, (rows: readonly CargoItem[]) => readonly CargoItem[], string]>([
    ['a unit dropped', (rows) => rows.slice(1), FLOW_MESSAGES.palletCargoChanged],
    ['a unit changed on a pallet', (rows) => [changedItem(rows[0]!), ...rows.slice(1)], FLOW_MESSAGES.palletCargoChanged],
    ['plain rows of other units', () => [box('a', 11, 40, { stackable: false, weight: 12 })], FLOW_MESSAGES.palletCargoChanged],
  ])('refuses rows with %s', async (_, edit, text) => {
    const { fixture, rows, startedFrom } = await palletized();
    expect(await applyPallets(fixture.ports, edit(rows), startedFrom)).toBe(false);
    expect(fixture.store.getState().toast).toBe(text);
    expect(active(fixture)).toBe(cartons);
  });

  it('refuses when the project changed since the planner started', async () => {
    const { fixture, rows, startedFrom } = await palletized();
    expect(await applyPallets(fixture.ports, rows, startedFrom.replace('"compact"', '"balanced"'))).toBe(false);
    expect(await applyPallets(fixture.ports, rows, projectText({ ...cartons, name: 'Renamed' }))).toBe(false);
    expect(fixture.store.getState().toast).toBe(FLOW_MESSAGES.palletProjectChanged);
  });

  function changedItem(row: CargoItem): CargoItem {
    const pallet = row.pallet!;
    const [item, ...rest] = pallet.items;
    return { ...row, pallet: { ...pallet, items: [{ ...item!, cargo: { ...item!.cargo, note: 'other' } }, ...rest] } };
  }
});

describe('applyTeamCatalogEntries', () => {
  const start = project([box('a', 1)], { id: 'p1' });
  const choice = (quantity: number, cargo: CargoItem = box('shared', 1)) => ({ entryId: '00000000-0000-4000-8000-000000000001', version: 3, cargo, quantity });
  async function teamFixture(org = true) {
    const fixture = await writeFixture(workspaceOf([start]));
    if (org) fixture.store.setState({ cloudOrg: { organization: ORG, userId: 'u', role: 'editor', config: null } });
    let n = 0;
    return { fixture, ports: { ...fixture.ports, newId: () => `new-${++n}` } };
  }

  it('appends copies with new ids and their catalogue references', async () => {
    const { fixture, ports } = await teamFixture();
    expect(await applyTeamCatalogEntries(ports, [choice(4)], projectText(start))).toBe(true);
    expect(active(fixture).cargo.map((row) => [row.id, row.quantity])).toEqual([['a', 1], ['new-1', 4]]);
    expect({ ...active(fixture).catalogReferences }).toEqual({ 'new-1': { organizationId: ORG, entryId: choice(1).entryId, version: 3 } });
    expect(fixture.store.getState().toast).toBe(FLOW_MESSAGES.catalogAdded);
  });

  it.each<[string, boolean, number, string]>([
    ['without a cloud space', false, 1, FLOW_MESSAGES.catalogProjectChanged],
    ['with a quantity out of range', true, 2501, FLOW_MESSAGES.catalogBadEntries],
    ['with a fractional quantity', true, 1.5, FLOW_MESSAGES.catalogBadEntries],
  ])('refuses %s', async (_, org, quantity, text) => {
    const { fixture, ports } = await teamFixture(org);
    expect(await applyTeamCatalogEntries(ports, [choice(quantity)], projectText(start))).toBe(false);
    expect(fixture.store.getState().toast).toBe(text);
    expect(active(fixture)).toBe(start);
  });

  it('refuses an empty choice', async () => {
    const { fixture, ports } = await teamFixture();
    expect(await applyTeamCatalogEntries(ports, [], projectText(start))).toBe(false);
    expect(fixture.store.getState().toast).toBe(FLOW_MESSAGES.catalogNoEntries);
  });
});

describe('adding and starting projects', () => {
  const placeholder = project([], { id: 'placeholder' });
  const mine = project([box('a', 1)], { id: 'mine' });

  it('replaces the placeholder project during the first run', async () => {
    const fixture = await writeFixture(workspaceOf([placeholder]), { firstRun: true });
    expect(await addProject(fixture.ports, mine)).toBe(true);
    expect(fixture.store.getState().workspace.projects.map((p) => p.id)).toEqual(['mine']);
    // The session has left its first run: the next project is added beside it.
    expect(await addProject(fixture.ports, { ...mine, id: 'second' })).toBe(true);
    expect(fixture.store.getState().workspace.projects.map((p) => p.id)).toEqual(['mine', 'second']);
  });

  it('starts the first project alone and shows the guide again', async () => {
    const fixture = await writeFixture(workspaceOf([placeholder]), { firstRun: true });
    fixture.store.setState({ guideHidden: true, containerIndex: 2 });
    expect(await startFirstProject(fixture.ports, mine)).toBe(true);
    const state = fixture.store.getState();
    expect(state.workspace.projects).toEqual([mine]);
    expect(state).toMatchObject({ guideHidden: false, containerIndex: 0, page: 'planner', tab: 'cargo' });
    expect(await startFirstProject(fixture.ports, { ...mine, id: 'again' })).toBe(false);
  });
});

describe('team revisions', () => {
  const local = project([box('a', 1)], { id: 'p1', name: 'Local' });
  const shared = project([box('s', 2)], { id: 'p1', name: 'Shared' });

  it('opens a cloud team revision over the local project with one snapshot to undo', async () => {
    const fixture = await writeFixture(workspaceOf([project([], { id: 'other' }), local]));
    const plan = fixture.engine.packProject(shared);
    expect(await openTeamRevision(fixture.ports, { project: shared, plan })).toBe(true);
    const state = fixture.store.getState();
    expect(state.workspace.activeId).toBe('p1');
    expect(active(fixture).name).toBe('Shared');
    expect(state.workspace.plans.p1?.placements).toEqual(plan.placements);
    expect(state.workspace.histories?.p1?.entries.at(-1)?.reason).toBe(REASONS.cloudTeamVersion);
    expect(state.undoStack.past.map((s) => s.project)).toEqual([local]);
    expect(state.toast).toBe(FLOW_MESSAGES.teamVersionOpen);
  });

  it('adds a cloud team revision of a project not here', async () => {
    const fixture = await writeFixture(workspaceOf([project([], { id: 'other' })]));
    expect(await openTeamRevision(fixture.ports, { project: shared, plan: fixture.engine.packProject(shared) })).toBe(true);
    expect(fixture.store.getState().workspace.projects.map((p) => p.id)).toEqual(['other', 'p1']);
    expect(fixture.store.getState().undoStack.past).toHaveLength(0);
  });

  const link = (projectId: string): SharedProjectLink => ({ projectId, baseRevision: 'r0', number: 1 });
  it.each<[string, [string, SharedProjectLink][], string[], string]>([
    ['the local project linked to the server project', [['mine', link('srv')]], ['mine', 'p1'], 'mine'],
    ['a linked project that is gone', [['gone', link('srv')]], ['p1'], 'p1'],
    ['the project of the revision id that no link claims', [], ['p1'], 'p1'],
    ['the revision id when another link claims it', [['p1', link('other')]], ['p1'], 'shared-srv'],
    ['"shared-" and the server id otherwise', [], ['x'], 'shared-srv'],
  ])('opens a team server revision into %s', (_, links, ids, expected) => {
    const projects = ids.map((id) => project([], { id }));
    expect(sharedLocalId(new Map(links), projects, { projectId: 'srv', project: shared })).toBe(expected);
  });

  async function sharedOpen(saveSharedLinks: (links: ReadonlyMap<string, SharedProjectLink>) => void) {
    const fixture = await writeFixture(workspaceOf([local]));
    const revision: SharedRevision = { projectId: 'srv', id: 'rev-7', number: 7, project: shared, plan: fixture.engine.packProject(shared) };
    return { fixture, revision, ports: { ...fixture.ports, saveSharedLinks } };
  }

  it('opens a team server revision, records it in the history and remembers the link', async () => {
    const save = vi.fn();
    const { fixture, revision, ports } = await sharedOpen(save);
    fixture.store.setState({ undoStack: { past: [{ project: local, plan: undefined }], future: [] } });
    expect(await openSharedRevision(ports, revision)).toBe(true);
    const state = fixture.store.getState();
    expect(active(fixture).name).toBe('Shared');
    expect(english(state.workspace.histories?.p1?.entries.at(-1)?.reason)).toBe('Shared version 7 open');
    expect([...state.sharedLinks]).toEqual([['p1', { projectId: 'srv', baseRevision: 'rev-7', number: 7 }]]);
    expect(save).toHaveBeenCalledWith(state.sharedLinks);
    expect(state.undoStack.past).toHaveLength(0);
  });

  it('says so when the link cannot be kept in the browser', async () => {
    const { fixture, revision, ports } = await sharedOpen(() => {
      throw new Error('quota');
    });
    expect(await openSharedRevision(ports, revision)).toBe(true);
    expect(english(fixture.store.getState().toast)).toBe('Version opened. The server connection has not been saved in the browser.');
  });

  it('refuses a revision whose plan does not verify', async () => {
    const { fixture, revision, ports } = await sharedOpen(() => {});
    const plan = { ...revision.plan, placements: revision.plan.placements.map((p) => ({ ...p, x: 10_000 })) };
    expect(await openSharedRevision(ports, { ...revision, plan })).toBe(false);
    expect(fixture.store.getState().toast).toBe(WRITE_MESSAGES.layoutRejected);
    expect(fixture.written).toEqual([]);
  });

  it('drops a revision handed over after the workspace was restored', async () => {
    const { fixture, revision, ports } = await sharedOpen(() => {});
    const callbacks = sharedRevisionCallbacks(ports, fixture.store.getState().epoch);
    fixture.store.setState({ epoch: fixture.store.getState().epoch + 1 });
    expect(await callbacks.onOpen(revision)).toBe(false);
    expect(fixture.written).toEqual([]);
    expect((active(fixture) as Project).name).toBe('Local');
  });
});
