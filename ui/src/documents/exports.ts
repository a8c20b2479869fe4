// The documents as the page exports them: the company profile checked here,
// the document built in a documents worker when one is given (the page keeps
// answering meanwhile) or else on the page, and saved through the host.
import { savePdfDocument, type DeliveryResult, brandingForReport, type BrandingProfile } from '../shell';
import { documentLanguageOf, type Locale, type Plan, type Project } from '../engine';
import { currentLocale } from '../i18n';
import { profileText, type BuiltDocument, type DocumentBuildOptions } from './build';
import type { DocumentChecks, ReportDocumentOptions } from './document';
import { bundledFont, needsCjkFont, reportFontPaths, type ReportFontPath } from './fonts';
import { buildLoadingInstructions, type InstructionBuildOptions } from './instructions-document';
import type { InstructionChecks } from './instructions-plan';
import { buildPalletLabels } from './labels-document';
import { buildLoadingPlan, type PlanChecks } from './plan-document';
import type { DocumentKind, DocumentRequest } from './worker';

/** A finished document as saving sees it. */
export interface FinishedPdf {
  save(): Promise<Uint8Array>;
  readonly pageCount: number;
}

/** Where a finished document goes; the host's save panel by default. */
export type SavePdf = (document: FinishedPdf, fileName: string) => Promise<DeliveryResult>;

export const savePdfThroughHost: SavePdf = (document, fileName) => savePdfDocument(document, fileName);

/** Builds documents off the page's thread (the session's documents worker). */
export interface DocumentBuilder {
  /** Gets ready for a document ahead of it. */
  warm(): void;
  build(request: DocumentRequest, onProgress?: (done: number, total: number) => void): Promise<{ document: FinishedPdf; fileName: string }>;
}

export interface DocumentExportOptions extends ReportDocumentOptions {
  /** The stored company profile, checked here. */
  readonly branding?: unknown;
  readonly checks: DocumentChecks;
  readonly save?: SavePdf | undefined;
  /** The displayed name of each body by its index, in the document language. */
  readonly vehicleNames?: readonly string[] | undefined;
  /** Builds off the page's thread; a rasteriser or a font loader of the page keeps the build on the page. */
  readonly worker?: DocumentBuilder | undefined;
}

export interface PlanExportOptions extends DocumentExportOptions {
  readonly checks: PlanChecks;
  /** Today, for the title block. */
  readonly today?: Date | undefined;
}

export interface InstructionExportOptions extends DocumentExportOptions, Pick<InstructionBuildOptions, 'onProgress' | 'unitsPerStage' | 'now'> {
  readonly checks: InstructionChecks;
}

interface Export {
  readonly kind: DocumentKind;
  readonly project: Project;
  readonly plan: Plan | null;
  readonly language: Locale;
  readonly options: DocumentExportOptions & Pick<InstructionBuildOptions, 'onProgress' | 'unitsPerStage' | 'now'>;
}

async function fontsFor(cjk: boolean, options: DocumentExportOptions): Promise<Partial<Record<ReportFontPath, Uint8Array>>> {
  const paths = reportFontPaths(cjk);
  const files = await Promise.all(paths.map((path) => bundledFont(path, options.fetch)));
  return Object.fromEntries(paths.map((path, index) => [path, files[index]!]));
}

function buildOnPage({ kind, project, plan, language, options }: Export, build: DocumentBuildOptions): Promise<BuiltDocument> {
  switch (kind) {
    case 'plan':
      return buildLoadingPlan(project, plan as Plan, language, { ...build, checks: options.checks as PlanChecks, today: options.now });
    case 'instructions':
      return buildLoadingInstructions(project, plan, language, { ...options, ...build, checks: options.checks as InstructionChecks });
    case 'labels':
      return buildPalletLabels(project, plan, language, build);
  }
}

async function exportDocument(request: Export): Promise<DeliveryResult> {
  const { project, plan, language, options } = request;
  const profile: BrandingProfile | null = brandingForReport(options.branding);
  const recognisedLanguages = [currentLocale()];
  const { worker } = options;
  const built =
    worker && !options.rasterize && !options.fontLoader
      ? await worker.build(
          {
            kind: request.kind,
            project,
            plan,
            language,
            profile,
            vehicleNames: options.vehicleNames,
            recognisedLanguages,
            fonts: await fontsFor(needsCjkFont(project, language, profileText(profile)), options),
            now: options.now,
            unitsPerStage: options.unitsPerStage,
          },
          options.onProgress,
        )
      : await buildOnPage(request, { ...options, profile, recognisedLanguages });
  return (options.save ?? savePdfThroughHost)(built.document, built.fileName);
}

/** Builds the loading plan and saves it; nothing is saved after a failure. */
export function exportPDF(project: Project, plan: Plan, language: Locale = documentLanguageOf(project, currentLocale()), options: PlanExportOptions): Promise<DeliveryResult> {
  return exportDocument({ kind: 'plan', project, plan, language, options: { ...options, now: options.today } });
}

/** Builds the loader instructions and saves them; nothing is saved after a failure. */
export function exportLoadingInstructions(
  project: Project,
  plan: Plan | null | undefined,
  language: Locale = documentLanguageOf(project, currentLocale()),
  options: InstructionExportOptions,
): Promise<DeliveryResult> {
  return exportDocument({ kind: 'instructions', project, plan: plan ?? null, language, options });
}

/** Builds the pallet labels of the project and saves them; nothing is saved after a failure. */
export function exportPalletLabels(
  project: Project,
  plan: Plan | null,
  language: Locale = documentLanguageOf(project, currentLocale()),
  options: DocumentExportOptions,
): Promise<DeliveryResult> {
  return exportDocument({ kind: 'labels', project, plan, language, options });
}
