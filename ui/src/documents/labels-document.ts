// The pallet labels document: the pallet pages on their own, saved as
// "<reference>-pallet-labels.pdf".
import type { Plan, Project, Locale } from '../engine';
import { msg } from '../i18n/worker';
import { drawBrandingHeader, drawPageFooters } from './branding';
import { documentFileName, profileText, type BuiltDocument, type DocumentBuildOptions } from './build';
import { createReportDocument } from './document';
import { NO_PALLETS, ReportError } from './errors';
import { BOTTOM, BOTTOM_WITH_FOOTER, BRANDING_TOP, MARGIN_LEFT, TEXT_WIDTH } from './geometry';
import { appendPalletReport, palletEntries } from './pallets';

export const LABELS_TITLE = msg('Этикетки и состав поддонов');

const FOOTER = { ruleY: 282, ruleColor: '#dfe7da', size: 7, color: '#7b8c74' } as const;

/** Builds the pallet labels of the project. */
export async function buildPalletLabels(project: Project, plan: Plan | null, language: Locale, options: DocumentBuildOptions): Promise<BuiltDocument> {
  if (palletEntries(project, plan, options.checks).length === 0) throw new ReportError(NO_PALLETS);
  const { profile } = options;
  const document = await createReportDocument(project, language, profileText(profile), options);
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
  return { document, fileName: documentFileName(project, '-pallet-labels.pdf') };
}
