import { describe, expect, it } from 'vitest';
import type { DesktopBridge } from '../../bridge';
import { box, project } from '../../engine/projects.fixture';
import type { Plan } from '../../engine';
import { hostErrorMessage } from '../../shell';
import { WAIT_FOR_SAVING } from '../../workspace';
import { commitWorkspace, WORKSPACE_CHANGED } from '../state';
import { workspaceOf, writeFixture, type WriteFixture } from '../state/write.fixture';
import {
  addCatalogItemToProject,
  catalogKey,
  deleteCatalogItem,
  fillCatalogFromProject,
  duplicateProject,
  exportCargoCsv,
  exportProjectJson,
  importProjectJson,
  saveProjectCargo,
} from './actions';
import { PAGE_MESSAGES } from './messages';

const first = project([box('a', 2), box('b', 1)], { id: 'p1', name: 'First' });
const second = project([box('c', 1)], { id: 'p2', name: 'Second' });

/** A bridge whose `file_export` answers `answer` (or throws it) and keeps what it was sent. */
function exportBridge(answer: unknown = 'saved') {
  const sent: { name: string; mediaType: string; text: string }[] = [];
  const bridge: DesktopBridge = {
    async invoke(command, input) {
      if (command !== 'file_export') throw new Error(`unexpected ${command}`);
      const { suggestedName, content } = input as { suggestedName: string; content: { mediaType: string; bytes: Uint8Array } };
      sent.push({ name: suggestedName, mediaType: content.mediaType, text: new TextDecoder().decode(content.bytes) });
      if (answer instanceof Error) throw answer;
      if (answer !== 'saved') return answer;
      return { ok: true, value: { descriptor: { ref: 'r', displayName: suggestedName, size: 1, digest: null, modifiedAt: null, kind: 'json' }, delivery: 'durable' } };
    },
    listen: async () => () => {},
  };
  return { bridge, sent };
}

/** A project file as the page's file input hands it over. */
function pickedFile(text: string, beforeRead?: () => void) {
  const bytes = new TextEncoder().encode(text);
  return {
    name: 'p.json',
    size: bytes.length,
    arrayBuffer: async () => {
      beforeRead?.();
      return bytes.buffer;
    },
  };
}

const toast = (fixture: WriteFixture) => fixture.store.getState().toast;
const ids = (fixture: WriteFixture) => fixture.store.getState().workspace.projects.map((p) => p.id);

describe('projects', () => {
  it('duplicates under a new id as the active project, and adds nothing while a save runs', async () => {
    const fixture = await writeFixture(workspaceOf([first, second]));
    const release = fixture.hold();
    const running = commitWorkspace(fixture.store, { ...fixture.store.getState().workspace, activeId: 'p2' });
    expect(await duplicateProject(fixture.ports, 'p1')).toBe(false);
    expect(toast(fixture)).toBe(WAIT_FOR_SAVING);
    release();
    await running;
    expect(ids(fixture)).toEqual(['p1', 'p2']);

    expect(await duplicateProject(fixture.ports, 'p1')).toBe(true);
    const { workspace, page } = fixture.store.getState();
    const copy = workspace.projects[2]!;
    expect([copy.name, copy.cargo, workspace.activeId, page]).toEqual(['First — копия', first.cargo, copy.id, 'planner']);
    expect(copy.id).not.toBe('p1');
    expect(copy.updatedAt).toBe('2026-03-04T05:06:07.000Z');
    expect(toast(fixture)).toBe(PAGE_MESSAGES.projectCopied);
  });

  it('imports the same file twice as two projects, each with its plan and history', async () => {
    const fixture = await writeFixture(workspaceOf([second]));
    const plan = fixture.engine.packProject(first);
    const { bridge, sent } = exportBridge();
    await commitWorkspace(fixture.store, workspaceOf([first], { plans: { p1: plan } }));
    await exportProjectJson({ ...fixture.ports, bridge });
    const text = sent[0]!.text;

    expect(await importProjectJson(fixture.ports, pickedFile(text))).toBe(true);
    expect(await importProjectJson(fixture.ports, pickedFile(text))).toBe(true);
    const { workspace } = fixture.store.getState();
    const [, a, b] = workspace.projects;
    expect(new Set([a!.id, b!.id, 'p1']).size).toBe(3);
    expect([a!.name, b!.name]).toEqual(['First', 'First']);
    expect(workspace.plans[b!.id]?.placements).toEqual(plan.placements);
    expect(workspace.activeId).toBe(b!.id);
    expect(toast(fixture)).toBe(PAGE_MESSAGES.projectImported);
  });

  it('stops an import when the workspace is restored while the file is read', async () => {
    const fixture = await writeFixture(workspaceOf([first]));
    const text = JSON.stringify({ schemaVersion: 1, project: second });
    const restored = () => fixture.store.setState({ epoch: fixture.store.getState().epoch + 1 });
    expect(await importProjectJson(fixture.ports, pickedFile(text, restored))).toBe(false);
    expect([ids(fixture), toast(fixture)]).toEqual([['p1'], WORKSPACE_CHANGED]);
  });

  it.each([
    ['a file that is not JSON', 'nope', (text: string) => text !== '' && text !== PAGE_MESSAGES.importFailed],
    ['a file of another kind', '{"schemaVersion":2,"project":{}}', (text: string) => text === 'Ожидается файл проекта Quillabrandt (версия 1)'],
  ])('shows the refusal of %s and adds nothing', async (_, text, shown) => {
    const fixture = await writeFixture(workspaceOf([first]));
    expect(await importProjectJson(fixture.ports, pickedFile(text))).toBe(false);
    expect(ids(fixture)).toEqual(['p1']);
    expect(shown(toast(fixture))).toBe(true);
  });
});

describe('downloads', () => {
  /** A plan of the project with one unit moved out of the body. */
  const broken = (plan: Plan): Plan => {
    const [moved, ...rest] = plan.placements;
    return { ...plan, placements: [{ ...moved!, x: 10_000 }, ...rest] };
  };

  it('writes a project whose stored plan does not verify without the plan', async () => {
    const fixture = await writeFixture(workspaceOf([first, second]));
    const good = fixture.engine.packProject(second);
    // The session would refuse to store such a plan; the workspace in memory can still hold one read earlier.
    fixture.store.setState({ workspace: workspaceOf([first, second], { plans: { p1: broken(fixture.engine.packProject(first)), p2: good } }) });
    const { bridge, sent } = exportBridge();
    await exportProjectJson({ ...fixture.ports, bridge }, 'p1');
    await exportProjectJson({ ...fixture.ports, bridge }, 'p2');
    const [withoutPlan, withPlan] = sent.map((file) => JSON.parse(file.text) as Record<string, unknown>);
    expect(Object.keys(withoutPlan!)).toEqual(['schemaVersion', 'project']);
    expect((withPlan!.plan as Plan).placements).toEqual(good.placements);
    expect(sent.map((file) => [file.name, file.mediaType])).toEqual([
      ['Quillabrandt-project.json', 'application/json'],
      ['Quillabrandt-project.json', 'application/json'],
    ]);
    expect(toast(fixture)).toBe('Файл сохранён.');
  });

  it('exports the active project only with its current plan', async () => {
    const fixture = await writeFixture(workspaceOf([first]));
    const plan = fixture.engine.packProject(first);
    // A plan that does not record floor-first loading, which the project asks for: it verifies but is not current.
    const older = { ...plan, floorFirst: false };
    expect([fixture.engine.isCurrentPlan(first, older), fixture.engine.verifyPlan(first, older)]).toEqual([false, true]);
    fixture.store.setState({ workspace: workspaceOf([first], { plans: { p1: older } }) });
    const { bridge, sent } = exportBridge();
    await exportProjectJson({ ...fixture.ports, bridge });
    // The projects page downloads the stored plan, which still verifies.
    await exportProjectJson({ ...fixture.ports, bridge }, 'p1');
    expect(sent.map((file) => Object.keys(JSON.parse(file.text) as object).includes('plan'))).toEqual([false, true]);
  });

  it.each([
    ['an error answer', { ok: false, error: { code: 'write_failed' } }, hostErrorMessage('write_failed')],
    ['a thrown delivery, as an internal error', new Error('bridge down'), hostErrorMessage('internal')],
    ['a cancelled dialog', { ok: false, cancelled: true }, ''],
  ])('reports %s with the file-action message', async (_, answer, expected) => {
    const fixture = await writeFixture(workspaceOf([first]));
    const { bridge } = exportBridge(answer);
    await exportCargoCsv({ ...fixture.ports, bridge });
    expect(toast(fixture)).toBe(expected);
  });

  it('reports nothing without the shell', async () => {
    const fixture = await writeFixture(workspaceOf([first]));
    expect(await exportCargoCsv({ ...fixture.ports, bridge: null })).toBeNull();
    expect(await exportProjectJson({ ...fixture.ports, bridge: null })).toBeNull();
    expect(toast(fixture)).toBe('');
  });

  it('sends the cargo rows as CSV', async () => {
    const fixture = await writeFixture(workspaceOf([first]));
    const { bridge, sent } = exportBridge();
    await exportCargoCsv({ ...fixture.ports, bridge });
    expect(sent[0]!.name).toBe('Quillabrandt-cargo.csv');
    expect(sent[0]!.text.split('\r\n')).toHaveLength(3);
  });
});

describe('catalogue', () => {
  it('saves the project rows that are new, then says that nothing is new', async () => {
    const twin = { ...box('a', 5), id: 'twin' };
    const fixture = await writeFixture(workspaceOf([project([box('a', 2), twin, box('b', 1)], { id: 'p1' })]));
    expect(await saveProjectCargo(fixture.ports)).toBe(true);
    const catalog = fixture.store.getState().workspace.catalog;
    expect(catalog.map((item) => item.name)).toEqual(['Box a', 'Box b']);
    expect(catalog.some((item) => ['a', 'b', 'twin'].includes(item.id))).toBe(false);
    expect(toast(fixture)).toBe('2 позиций сохранено в каталог');

    expect(await saveProjectCargo(fixture.ports)).toBe(false);
    expect(fixture.store.getState().workspace.catalog).toBe(catalog);
    expect(toast(fixture)).toBe(PAGE_MESSAGES.catalogNothingNew);
  });

  it('adds a catalogue item to the project twice as two rows with new ids', async () => {
    const item = { ...box('t', 3), id: 'item' };
    const fixture = await writeFixture(workspaceOf([first], { catalog: [item] }));
    expect(await addCatalogItemToProject(fixture.ports, 'item')).toBe(true);
    expect(await addCatalogItemToProject(fixture.ports, 'item')).toBe(true);
    const rows = fixture.store.getState().workspace.projects[0]!.cargo;
    const added = rows.slice(2);
    expect(added.map((row) => row.name)).toEqual(['Box t', 'Box t']);
    expect(new Set([...rows.map((row) => row.id)]).size).toBe(4);
    expect(added.some((row) => row.id === 'item')).toBe(false);
    expect(toast(fixture)).toBe('Box t добавлен в текущий проект');
  });

  it('refuses an item the project does not accept with the first validation message', async () => {
    // Alone it is a sound row; with the project's rows it passes the unit limit.
    const item = { ...box('t', 2500), id: 'item' };
    const fixture = await writeFixture(workspaceOf([first], { catalog: [item] }));
    expect(await addCatalogItemToProject(fixture.ports, 'item')).toBe(false);
    expect(fixture.store.getState().workspace.projects[0]!.cargo).toBe(first.cargo);
    expect(toast(fixture)).toBe(fixture.engine.validateProject({ ...first, cargo: [...first.cargo, item] })[0]);
  });

  it('fills the empty catalogue with copies of the rows, and deletes an item with its codes', async () => {
    const fixture = await writeFixture(workspaceOf([first]));
    expect(await fillCatalogFromProject(fixture.ports)).toBe(true);
    expect(toast(fixture)).toBe(PAGE_MESSAGES.catalogFilled);
    const [a, b] = fixture.store.getState().workspace.catalog;
    expect([a!.name, b!.name]).toEqual(['Box a', 'Box b']);
    expect([a!.id, b!.id]).not.toContain('a');
    const codes = { [a!.id]: { productId: 'x', codes: [{ scheme: 'sku', value: 'A-1' }] } } as const;
    await commitWorkspace(fixture.store, { ...fixture.store.getState().workspace, catalogIdentity: codes });
    expect(Object.keys(fixture.store.getState().workspace.catalogIdentity ?? {})).toEqual([a!.id]);
    expect(await deleteCatalogItem(fixture.ports, a!.id)).toBe(true);
    const { catalog, catalogIdentity } = fixture.store.getState().workspace;
    expect([catalog.map((item) => item.id), Object.keys(catalogIdentity ?? {})]).toEqual([[b!.id], []]);
    expect(toast(fixture)).toBe(PAGE_MESSAGES.catalogItemRemoved);
  });

  it('keys rows by name, sizes and shape only', () => {
    expect(catalogKey(box('a', 1))).toBe(catalogKey({ ...box('a', 9), weight: 3, id: 'other' } as ReturnType<typeof box>));
    expect(catalogKey(box('a', 1))).not.toBe(catalogKey({ ...box('a', 1), height: 61 }));
  });
});
