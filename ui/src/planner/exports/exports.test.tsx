import type { ReactElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { type DeliveryResult, hostErrorMessage } from '../../shell';
import { palletProject } from '../../documents/documents.fixture';
import { box, project } from '../../engine/projects.fixture';
import { OPEN_CLOUD_EVENT } from '../../cloud';
import { WAIT_FOR_SAVING } from '../../workspace';
import { PlannerProvider } from '../context';
import { createPlannerSelectors } from '../state';
import { workspaceOf, writeFixture, type WriteFixture } from '../state/write.fixture';
import { exportInstructionsPdf, exportPalletLabelsPdf, exportPlanPdf, saveBranding, setDocumentLanguage, shareCurrentPlan, type DocumentModules } from './actions';
import { ExportsProvider, type PlannerExportPorts } from './context';
import { ExportMenu } from './ExportMenu';
import { SimpleResultExports } from './SimpleResultExports';

const crates = project([box('a', 3)], { id: 'p1', name: 'Crates' });

async function planned(subject = crates): Promise<WriteFixture> {
  const fixture = await writeFixture(workspaceOf([subject]));
  const plan = fixture.engine.packProject(subject);
  await fixture.store.getState().writeWorkspace(workspaceOf([subject], { plans: { [subject.id]: plan } }));
  return fixture;
}

const state = (fixture: WriteFixture) => fixture.store.getState();
const isCurrent = (fixture: WriteFixture) => {
  const { workspace } = state(fixture);
  const active = workspace.projects[0]!;
  return fixture.engine.isCurrentPlan(active, workspace.plans[active.id]);
};

/** Document builders that answer `result`, or wait until the test settles them. */
function modules(result: DeliveryResult | Error | Promise<DeliveryResult> = { status: 'saved', displayName: 'x.pdf' }) {
  const answer = async () => {
    if (result instanceof Error) throw result;
    return result;
  };
  const calls: { kind: string; language: string; plan: unknown; options: Record<string, unknown> }[] = [];
  const record = (kind: string) =>
    vi.fn(async (_project: unknown, plan: unknown, language: string, options: Record<string, unknown>) => {
      calls.push({ kind, language, plan, options });
      if (kind === 'instructions') (options.onProgress as (d: number, t: number) => void)(3, 12);
      return answer();
    });
  const builders = { exportPDF: record('plan'), exportLoadingInstructions: record('instructions'), exportPalletLabels: record('labels') };
  return { load: async () => builders as unknown as DocumentModules, calls };
}

function render(fixture: WriteFixture, node: ReactElement, blocked = false) {
  const ports: PlannerExportPorts = {
    write: fixture.ports,
    files: { store: fixture.store, engine: fixture.engine, bridge: null },
    blocked,
    shareDialog: false,
  };
  // A static render reads the store's initial state: show the state as it is now.
  const store = { ...fixture.store, getInitialState: () => fixture.store.getState() };
  return renderToStaticMarkup(
    <PlannerProvider value={{ store, engine: fixture.engine, select: createPlannerSelectors(fixture.engine) }}>
      <ExportsProvider value={ports}>{node}</ExportsProvider>
    </PlannerProvider>,
  );
}

const buttonOf = (html: string, testId: string) => html.match(new RegExp(`<button[^>]*data-testid="${testId}"[^>]*>.*?</button>`))?.[0] ?? '';

describe('document languages', () => {
  it.each([
    ['the interface language is stored as chosen', false, 'en', 'en'],
    ['a second language is stored in its own field', true, 'de', 'de'],
    ['"Same as interface" removes the field', false, '', undefined],
  ])('%s; the plan stays current and no history entry is added', async (_name, secondary, value, stored) => {
    const fixture = await planned(project([box('a', 3)], { id: 'p1', documentLanguage: 'fr', documentSecondaryLanguage: 'pl' }));
    const undo = state(fixture).undoStack;
    const histories = state(fixture).workspace.histories;
    expect(await setDocumentLanguage(fixture.ports, value, secondary)).toBe(true);
    const active = state(fixture).workspace.projects[0]!;
    const field = secondary ? 'documentSecondaryLanguage' : 'documentLanguage';
    expect(active[field]).toBe(stored);
    expect(field in active).toBe(stored !== undefined);
    expect(active[secondary ? 'documentLanguage' : 'documentSecondaryLanguage']).toBe(secondary ? 'fr' : 'pl');
    expect(active.updatedAt).toBe('2026-03-04T05:06:07.000Z');
    expect(isCurrent(fixture)).toBe(true);
    expect(state(fixture).undoStack).toBe(undo);
    expect(state(fixture).workspace.histories).toBe(histories);
    expect(state(fixture).exports.documentLanguageSaving).toBe(false);
  });

  it('ignores an unknown language and a change while another is saved; a closed gate shows the waiting text', async () => {
    const fixture = await planned();
    const before = fixture.written.length;
    expect(await setDocumentLanguage(fixture.ports, 'xx', false)).toBe(false);
    const release = fixture.hold();
    const first = setDocumentLanguage(fixture.ports, 'de', false);
    expect(await setDocumentLanguage(fixture.ports, 'fr', false)).toBe(false);
    release();
    expect(await first).toBe(true);
    expect(fixture.written.length).toBe(before + 1);
    expect(state(fixture).workspace.projects[0]!.documentLanguage).toBe('de');

    fixture.store.setState({ commitRunning: true });
    expect(await setDocumentLanguage(fixture.ports, 'nl', false)).toBe(false);
    expect(state(fixture).toast).toBe(WAIT_FOR_SAVING);
    expect(state(fixture).workspace.projects[0]!.documentLanguage).toBe('de');
    expect(fixture.written.length).toBe(before + 1);
  });
});

describe('PDF exports', () => {
  it.each([
    ['a saved file', { status: 'saved', displayName: 'x.pdf' } as const, 'PDF сохранён.'],
    ['a cancelled save', { status: 'cancelled' } as const, ''],
    ['a refused save', { status: 'error', error: { code: 'too_large' } } as const, hostErrorMessage('too_large')],
  ])('reports %s', async (_name, result, toast) => {
    const fixture = await planned();
    const docs = modules(result);
    await exportPlanPdf({ write: fixture.ports, load: docs.load });
    expect(docs.calls.map((call) => call.kind)).toEqual(['plan']);
    expect(state(fixture).toast).toBe(toast);
    expect(state(fixture).exports.exporting).toBe(false);
  });

  it('writes in the project language when supported, else the interface language, with the branding and the plan', async () => {
    const fixture = await planned(project([box('a', 3)], { id: 'p1', documentLanguage: 'de' }));
    const branding = { companyName: 'Firma', address: '', vatId: '', contact: '', accentColor: '#123456', footer: '' };
    expect(await saveBranding(fixture.store, branding)).toBe(true);
    expect(state(fixture).toast).toBe('Профиль компании сохранён.');
    const docs = modules();
    await exportPlanPdf({ write: fixture.ports, load: docs.load });
    const call = docs.calls[0]!;
    expect([call.language, call.plan === state(fixture).workspace.plans.p1, call.options.branding, call.options.checks === fixture.engine]).toEqual(['de', true, branding, true]);
    expect(await setDocumentLanguage(fixture.ports, '', false)).toBe(true);
    await exportPalletLabelsPdf({ write: fixture.ports, load: docs.load });
    expect([docs.calls[1]!.kind, docs.calls[1]!.language, docs.calls[1]!.plan]).toEqual(['labels', 'en', state(fixture).workspace.plans.p1]);
  });

  it('shows the instructions progress, then "Export" again with the failure text after the builder throws', async () => {
    const fixture = await planned();
    let fail: (error: Error) => void = () => {};
    const docs = modules(new Promise<DeliveryResult>((_resolve, reject) => (fail = reject)));
    const running = exportInstructionsPdf({ write: fixture.ports, load: docs.load });
    await vi.waitFor(() => expect(state(fixture).exports.loaderProgress).toEqual({ completed: 3, total: 12 }));
    const busy = render(fixture, <ExportMenu />);
    expect(buttonOf(busy, 'export-button')).toContain('Instructions 3/12');
    expect(buttonOf(busy, 'export-button')).toMatch(/disabled/);
    expect(buttonOf(busy, 'export-button')).toContain('planner-spinner');
    // A second export while one runs is dropped.
    expect(await exportPlanPdf({ write: fixture.ports, load: docs.load })).toBeNull();
    fail(new Error(''));
    expect(await running).toBeNull();
    const idle = render(fixture, <ExportMenu />);
    expect(buttonOf(idle, 'export-button')).toContain('>Export<');
    expect(buttonOf(idle, 'export-button')).not.toMatch(/disabled/);
    expect(state(fixture).toast).toBe('Не удалось создать инструкцию по загрузке');
    expect(state(fixture).exports).toMatchObject({ exporting: false, loaderProgress: null });
    expect(docs.calls.map((call) => call.kind)).toEqual(['instructions']);
  });

  it('shows a thrown failure by its own message', async () => {
    const fixture = await planned();
    await exportPalletLabelsPdf({ write: fixture.ports, load: modules(new Error('Нет поддонов для этикеток.')).load });
    expect(state(fixture).toast).toBe('Нет поддонов для этикеток.');
    expect(state(fixture).exports.exporting).toBe(false);
  });

  it('exports nothing without a current plan, and the entries say so; pallet labels need a pallet row', async () => {
    const fixture = await writeFixture(workspaceOf([crates]));
    const docs = modules();
    expect(await exportInstructionsPdf({ write: fixture.ports, load: docs.load })).toBeNull();
    expect(docs.calls).toEqual([]);
    state(fixture).patchExports({ menuOpen: true });
    const menu = render(fixture, <ExportMenu />);
    for (const id of ['export-planPdf', 'export-instructionsPdf', 'export-labelsPdf']) expect(buttonOf(menu, id)).toMatch(/disabled/);
    expect(buttonOf(menu, 'export-planPdf')).toContain('First, calculate the current plan.');
    for (const id of ['export-branding', 'export-share', 'export-projectJson', 'export-cargoCsv']) expect(buttonOf(menu, id)).not.toMatch(/disabled/);
    const simple = render(fixture, <SimpleResultExports />);
    expect(buttonOf(simple, 'export-instructionsPdf')).toMatch(/disabled/);

    const pallets = palletProject(fixture.engine, { id: 'p1' });
    await state(fixture).writeWorkspace(workspaceOf([pallets.project], { plans: { p1: pallets.plan } }));
    const ready = render(fixture, <ExportMenu />);
    for (const id of ['export-planPdf', 'export-instructionsPdf', 'export-labelsPdf']) expect(buttonOf(ready, id)).not.toMatch(/disabled/);
    const blocked = render(fixture, <ExportMenu />, true);
    expect(buttonOf(blocked, 'export-branding')).toMatch(/disabled/);
    expect(blocked).toMatch(/<select[^>]*data-testid="document-language"[^>]*disabled/);
  });
});

describe('share', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['without a cloud space', null],
    ['as a viewer', { organization: 'o', userId: 'u', role: 'viewer', config: null }],
  ])('%s raises the cloud event with "share" and opens no dialog', async (_name, org) => {
    const fixture = await planned();
    const events: unknown[] = [];
    vi.stubGlobal('window', { dispatchEvent: (event: CustomEvent) => events.push([event.type, event.detail]) });
    state(fixture).setCloudOrg(org);
    expect(shareCurrentPlan(fixture.store, true)).toBe(false);
    expect(events).toEqual([[OPEN_CLOUD_EVENT, 'share']]);
    expect(state(fixture).modal).toBeNull();
    expect(state(fixture).toast).toBe('Войдите в облако, чтобы поделиться планом.');
  });

  it('opens the share dialog for an editor', async () => {
    const fixture = await planned();
    state(fixture).setCloudOrg({ organization: 'o', userId: 'u', role: 'editor', config: null });
    expect(shareCurrentPlan(fixture.store, true)).toBe(true);
    expect(state(fixture).modal).toEqual({ type: 'share' });
  });
});
