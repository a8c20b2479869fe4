// The pallet labels document: the pallet pages on their own, saved as
// "<reference>-pallet-labels.pdf".
import { savePdfDocument, type DeliveryResult } from '../app';
import { documentLanguageOf, type Locale, type Plan, type Project } from '../engine';
import { currentLocale, loadCatalog, msg } from '../i18n';
import { brandingForReport } from '../shell';
import { drawBrandingHeader, drawPageFooters } from './branding';
import { createReportDocument, type DocumentChecks, type ReportDocument, type ReportDocumentOptions } from './document';
import { NO_PALLETS, ReportError } from './errors';
import { BOTTOM, BOTTOM_WITH_FOOTER, BRANDING_TOP, MARGIN_LEFT, TEXT_WIDTH } from './geometry';
import { appendPalletReport, palletEntries } from './pallets';

export const LABELS_TITLE = msg('Этикетки и состав поддонов');

/** Where a finished document goes; the host's save panel by default. */
export type SavePdf = (document: ReportDocument, fileName: string) => Promise<DeliveryResult>;

export const savePdfThroughHost: SavePdf = (document, fileName) => savePdfDocument(document, fileName);

export interface DocumentExportOptions extends ReportDocumentOptions {
  /** The stored company profile, checked here. */
  readonly branding?: unknown;
  readonly checks: DocumentChecks;
  readonly save?: SavePdf | undefined;
}

/** The file name: the reference, or the product name without one, and the document's suffix. */
export function documentFileName(project: Project, suffix: string): string {
  return `${project.reference === '' ? 'Quillabrandt' : project.reference}${suffix}`;
}

const FOOTER = { ruleY: 282, ruleColor: '#dfe7da', size: 7, color: '#7b8c74' } as const;

/** Builds the pallet labels of the project and saves them; nothing is saved after a failure. */
export async function exportPalletLabels(
  project: Project,
  plan: Plan | null,
  language: Locale = documentLanguageOf(project, currentLocale()),
  options: DocumentExportOptions,
): Promise<DeliveryResult> {
  await loadCatalog(language);
  if (palletEntries(project, plan, options.checks).length === 0) throw new ReportError(NO_PALLETS);
  const profile = brandingForReport(options.branding);
  const document = await createReportDocument(project, language, profile ? JSON.stringify(profile) : '', options);
  document.lineHeightFactor = 1.25;
  const title = document.translate(LABELS_TITLE);
  document.pdf.setTitle(`${title} · ${project.name}`);
  const bottom = profile && profile.footer !== '' ? BOTTOM_WITH_FOOTER : BOTTOM;

  const first = document.addPage();
  if (profile) {
    let y = await drawBrandingHeader(document, profile, BRANDING_TOP, bottom);
    const page = document.pages().at(-1) ?? first;
    for (const [text, size] of [[title, 18], [project.name, 12]] as const) {
      for (const line of document.wrap(text, size, TEXT_WIDTH, true)) {
        document.text(page, line, MARGIN_LEFT, y, { size, bold: true });
        y += document.lineHeight(size);
      }
      y += 2.3;
    }
  }
  await appendPalletReport(document, project, plan, language, { bottom, checks: options.checks });
  if (!profile) document.pdf.removePage(0);
  drawPageFooters(document, profile, project.reference, FOOTER);
  return (options.save ?? savePdfThroughHost)(document, documentFileName(project, '-pallet-labels.pdf'));
}
