import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it, vi } from 'vitest';
import type { DeliveryResult } from '../../shell';
import type { DocumentBuilder } from '../../documents';
import { box, project } from '../../engine/projects.fixture';
import { PlannerProvider } from '../context';
import { createPlannerSelectors } from '../state';
import { workspaceOf, writeFixture, type WriteFixture } from '../state/write.fixture';
import { exportInstructionsPdf, exportPlanPdf, type DocumentModules, type PdfExportPorts } from './actions';
import { ExportsProvider, type PlannerExportPorts } from './context';
import { ExportMenu } from './ExportMenu';

const crates = project([box('a', 3)], { id: 'p1', name: 'Crates' });

async function planned(): Promise<WriteFixture> {
  const fixture = await writeFixture(workspaceOf([crates]));
  await fixture.store.getState().writeWorkspace(workspaceOf([crates], { plans: { [crates.id]: fixture.engine.packProject(crates) } }));
  return fixture;
}

/** Builders that report (3, 12) for the instructions and finish when the test says, with the options they were given. */
function pendingBuilders() {
  let finish: (result: DeliveryResult) => void = () => {};
  const answer = new Promise<DeliveryResult>((resolve) => (finish = resolve));
  const options: Record<string, unknown>[] = [];
  const build = (reports: boolean) =>
    vi.fn(async (_project: unknown, _plan: unknown, _language: unknown, given: Record<string, unknown>) => {
      options.push(given);
      if (reports) (given.onProgress as (done: number, total: number) => void)(3, 12);
      return answer;
    });
  const modules = { exportPDF: build(false), exportLoadingInstructions: build(true), exportPalletLabels: build(false) };
  return { load: async () => modules as unknown as DocumentModules, options, finish: () => finish({ status: 'saved', displayName: 'x.pdf' }) };
}

const worker: DocumentBuilder = { warm: () => {}, build: () => Promise.reject(new Error('not in this test')) };

function progressLine(fixture: WriteFixture): string | null {
  const ports: PlannerExportPorts = { write: fixture.ports, files: { store: fixture.store, engine: fixture.engine, bridge: null }, blocked: false, shareDialog: false, worker };
  const store = { ...fixture.store, getInitialState: () => fixture.store.getState() };
  const html = renderToStaticMarkup(
    <PlannerProvider value={{ store, engine: fixture.engine, select: createPlannerSelectors(fixture.engine) }}>
      <ExportsProvider value={ports}>
        <ExportMenu />
      </ExportsProvider>
    </PlannerProvider>,
  );
  return html.match(/<p[^>]*data-testid="export-progress"[^>]*>(.*?)<\/p>/)?.[1] ?? null;
}

describe('the export menu while a document is prepared', () => {
  it.each<[string, (ports: PdfExportPorts) => Promise<unknown>, string]>([
    ['the instructions, with their stage', exportInstructionsPdf, 'Preparing the document in the background: stage 3 of 12'],
    ['the loading plan, which reports no stages', exportPlanPdf, 'Preparing the document in the background…'],
  ])('%s: a progress line under the button, gone when it is saved; the document goes to the worker', async (_, run, line) => {
    const fixture = await planned();
    expect(progressLine(fixture)).toBeNull();
    const builders = pendingBuilders();
    const running = run({ write: fixture.ports, load: builders.load, worker });
    await vi.waitFor(() => expect(progressLine(fixture)).toBe(line));
    expect(builders.options[0]).toMatchObject({ worker, vehicleNames: ['Body'] });
    builders.finish();
    await running;
    expect(progressLine(fixture)).toBeNull();
  });
});
