// The planner's export actions: the three PDF documents (their modules loaded
// on demand), the document languages, the company profile and the share entry.
// One export runs at a time; its flag and progress are cleared whatever the
// outcome, and no export changes the workspace.
import { deliveryOutcome, type DeliveryResult, type BrandingProfile, fileActionMessage } from '../../shell';
import { containerAt, type Plan, type Project } from '../../engine';
import type { DocumentBuilder } from '../../documents';
import { currentLocale, isSupportedLocale, translate, type Locale } from '../../i18n';
import { OPEN_CLOUD_EVENT } from '../../cloud';
import { activeProjectOf, nowText, WAIT_FOR_SAVING, type PlannerStore, type WritePorts } from '../state';
import { equipmentDisplayName } from '../equipment';
import { EXPORT_MESSAGES, PDF_MESSAGES } from './messages';

/** The document builders, as the documents area exports them. */
export type DocumentModules = Pick<typeof import('../../documents'), 'exportPDF' | 'exportLoadingInstructions' | 'exportPalletLabels'>;

const loadDocuments = (): Promise<DocumentModules> => import('../../documents');

export interface PdfExportPorts {
  readonly write: WritePorts;
  /** Loads the document builders; the documents area on demand by default. */
  readonly load?: () => Promise<DocumentModules>;
  /** Builds the documents off the page's thread; on the page without it. */
  readonly worker?: DocumentBuilder | undefined;
}

/** A delivery of the export port; a browser delivery reports a started download. */
export type PdfDelivery = DeliveryResult | { readonly status: 'download-started' };

export type PdfKind = keyof typeof PDF_MESSAGES;

/** The language an export is written in: the project's when supported, else the interface's. */
export function exportLanguage(project: Project, interfaceLanguage: Locale = currentLocale()): Locale {
  return isSupportedLocale(project.documentLanguage) ? project.documentLanguage : interfaceLanguage;
}

/** The active project's plan when it is current. */
export function currentPlanOf(ports: WritePorts): Plan | undefined {
  const { workspace } = ports.store.getState();
  const project = activeProjectOf(workspace);
  const plan = workspace.plans[project.id];
  try {
    return ports.engine.isCurrentPlan(project, plan) ? plan : undefined;
  } catch {
    // A project the engine cannot read has no current plan.
    return undefined;
  }
}

export const hasPalletRow = (project: Project): boolean => project.cargo.some((row) => row.pallet !== undefined);

/** The toast of a finished export: nothing when cancelled. */
export function pdfResultMessage(kind: PdfKind, result: PdfDelivery): string | null {
  if (result.status === 'download-started') return PDF_MESSAGES[kind].downloaded;
  return fileActionMessage('exportPdf', deliveryOutcome(result)).message;
}

/** A thrown failure: its own message, translated, or the document's fallback. */
export function pdfFailureMessage(kind: PdfKind, error: unknown): string {
  const own = error instanceof Error ? error.message.trim() : '';
  return own === '' ? PDF_MESSAGES[kind].failed : translate(own);
}

const busy = (store: PlannerStore): boolean => {
  const { exporting, documentLanguageSaving } = store.getState().exports;
  return exporting || documentLanguageSaving;
};

type Build = (modules: DocumentModules, input: { project: Project; plan: Plan | undefined; language: Locale }) => Promise<PdfDelivery>;

async function runPdfExport(ports: PdfExportPorts, kind: PdfKind, needsPlan: boolean, build: Build): Promise<PdfDelivery | null> {
  const { store } = ports.write;
  store.getState().patchExports({ menuOpen: false });
  if (busy(store)) return null;
  const plan = currentPlanOf(ports.write);
  if (needsPlan && plan === undefined) return null;
  const project = activeProjectOf(store.getState().workspace);
  store.getState().patchExports({ exporting: true, loaderProgress: null });
  try {
    const modules = await (ports.load ?? loadDocuments)();
    const result = await build(modules, { project, plan, language: exportLanguage(project) });
    const message = pdfResultMessage(kind, result);
    if (message !== null) store.getState().notify(message, result.status === 'error' ? 'warning' : 'success');
    return result;
  } catch (error) {
    store.getState().notify(pdfFailureMessage(kind, error), 'warning');
    return null;
  } finally {
    store.getState().patchExports({ exporting: false, loaderProgress: null });
  }
}

function documentOptions(ports: PdfExportPorts, project: Project, language: Locale) {
  const { engine, store } = ports.write;
  const presets = engine.transportPresets();
  return {
    checks: engine,
    branding: store.getState().workspace.branding,
    vehicleNames: Array.from({ length: project.equipment.count }, (_, index) => equipmentDisplayName(containerAt(project, index), presets, language)),
    worker: ports.worker,
  };
}

/** The loading plan of the current plan. */
export function exportPlanPdf(ports: PdfExportPorts): Promise<PdfDelivery | null> {
  return runPdfExport(ports, 'plan', true, (modules, { project, plan, language }) =>
    modules.exportPDF(project, plan as Plan, language, documentOptions(ports, project, language)),
  );
}

/** The loader instructions of the current plan; their progress is shown while they are built. */
export function exportInstructionsPdf(ports: PdfExportPorts): Promise<PdfDelivery | null> {
  const { store } = ports.write;
  return runPdfExport(ports, 'instructions', true, (modules, { project, plan, language }) =>
    modules.exportLoadingInstructions(project, plan, language, {
      ...documentOptions(ports, project, language),
      onProgress: (completed, total) => {
        if (store.getState().exports.exporting) store.getState().patchExports({ loaderProgress: { completed, total } });
      },
    }),
  );
}

/** The pallet labels, placed by the current plan when there is one. */
export function exportPalletLabelsPdf(ports: PdfExportPorts): Promise<PdfDelivery | null> {
  return runPdfExport(ports, 'labels', false, (modules, { project, plan, language }) =>
    modules.exportPalletLabels(project, plan ?? null, language, documentOptions(ports, project, language)),
  );
}

/**
 * Sets (or, for the empty value, removes) the active project's document
 * language or second language. A workspace write without a history entry:
 * document languages are no planning input, so the plan stays current.
 */
export async function setDocumentLanguage(ports: WritePorts, value: string, secondary: boolean): Promise<boolean> {
  const { store } = ports;
  if (store.getState().exports.documentLanguageSaving) return false;
  if (value !== '' && !isSupportedLocale(value)) return false;
  if (!store.getState().canEdit()) {
    store.getState().notify(WAIT_FOR_SAVING, 'warning');
    return false;
  }
  store.getState().patchExports({ documentLanguageSaving: true });
  try {
    const workspace = store.getState().workspace;
    const active = activeProjectOf(workspace);
    const field = secondary ? 'documentSecondaryLanguage' : 'documentLanguage';
    const { [field]: _dropped, ...rest } = active;
    const project: Project = { ...rest, ...(value === '' ? {} : { [field]: value }), updatedAt: nowText(ports) };
    const projects = workspace.projects.map((candidate) => (candidate.id === active.id ? project : candidate));
    return await store.getState().writeWorkspace({ ...workspace, projects });
  } finally {
    store.getState().patchExports({ documentLanguageSaving: false });
  }
}

/** Stores the company profile in the workspace; the toast confirms it. */
export async function saveBranding(store: PlannerStore, profile: BrandingProfile): Promise<boolean> {
  const state = store.getState();
  const written = await state.writeWorkspace({ ...state.workspace, branding: profile });
  if (written) store.getState().notify(EXPORT_MESSAGES.brandingSaved, 'success');
  return written;
}

const SHARING_ROLES: ReadonlySet<string> = new Set(['owner', 'editor']);

/**
 * Opens the share dialog for a cloud space where the user may create links;
 * otherwise (or while no share dialog is available) asks for the cloud panel.
 */
export function shareCurrentPlan(store: PlannerStore, shareDialog: boolean): boolean {
  const state = store.getState();
  state.patchExports({ menuOpen: false });
  const org = state.cloudOrg;
  if (!shareDialog || org === null || !SHARING_ROLES.has(org.role)) {
    window.dispatchEvent(new CustomEvent(OPEN_CLOUD_EVENT, { detail: 'share' }));
    state.notify(EXPORT_MESSAGES.signInToShare, 'warning');
    return false;
  }
  state.openModal({ type: 'share' });
  return true;
}
