// The company's header on a document's first page and its footer line on
// every page.
import type { PDFPage } from 'pdf-lib';
import type { BrandingProfile } from '../shell';
import type { ReportDocument } from './document';
import { BOTTOM, BRANDING_TOP, firstCharacters, FLOW_TOP, HEX_COLOR, lineHeight, MARGIN_LEFT, TEXT_RIGHT, TEXT_WIDTH } from './geometry';

const SECONDARY_COLOR = '#596c60';
const FOOTER_COLOR = '#68766b';
const LOGO_MAX_WIDTH = 28;
const LOGO_MAX_HEIGHT = 24;

/**
 * Logo, company name, address, VAT id and contact from `top`, then the accent
 * rule; the y below the header. Draws on the document's last page, adding one
 * when there is none.
 */
export async function drawBrandingHeader(document: ReportDocument, profile: BrandingProfile, top = BRANDING_TOP, bottom = BOTTOM): Promise<number> {
  let page: PDFPage = document.pages().at(-1) ?? document.addPage();
  const accent = HEX_COLOR.test(profile.accentColor) ? profile.accentColor : '#294333';
  let logoWidth = 0;
  let logoHeight = 0;
  const logo = profile.logoDataUrl ?? '';
  // The profile's check accepted the logo; its pixel size is read from the PNG as the writer embeds it.
  const size = logo === '' ? null : await document.embedPng(logo);
  if (size) {
    logoWidth = Math.min(LOGO_MAX_WIDTH, (LOGO_MAX_HEIGHT * size.width) / size.height);
    logoHeight = Math.min(LOGO_MAX_HEIGHT, (LOGO_MAX_WIDTH * size.height) / size.width);
    document.placeImage(page, size, MARGIN_LEFT, top, logoWidth, logoHeight);
  }
  const x = size ? MARGIN_LEFT + logoWidth + 6 : MARGIN_LEFT;
  const width = TEXT_RIGHT - x;
  let y = top + 4;
  const entries = [profile.companyName, profile.address, profile.vatId, profile.contact];
  let first = true;
  entries.forEach((entry, index) => {
    if (entry === '') return;
    const isName = index === 0;
    const size = isName ? 12 : 8;
    const color = first ? accent : SECONDARY_COLOR;
    const step = lineHeight(size, 1.3);
    for (const line of document.wrap(entry, size, width, isName)) {
      if (y > bottom - 6) {
        page = document.addPage();
        y = FLOW_TOP;
      }
      document.text(page, line, x, y, { size, bold: isName, color });
      y += step;
    }
    y += 1.5;
    first = false;
  });
  y = Math.max(y, top + logoHeight) + 4;
  document.line(page, MARGIN_LEFT, y, TEXT_RIGHT, y, { color: accent, width: 0.5 });
  return y + 10;
}

/** The footer text of the profile on one page; nothing without a footer. */
export function drawBrandingFooter(document: ReportDocument, profile: BrandingProfile, page: PDFPage): void {
  if (profile.footer === '') return;
  const size = document.wrap(profile.footer, 7, TEXT_WIDTH).length > 4 ? 6 : 7;
  const lines = document.wrap(profile.footer, size, TEXT_WIDTH);
  const step = lineHeight(size, 1.2);
  lines.forEach((line, index) => {
    document.text(page, line, MARGIN_LEFT, 280 - (lines.length - 1 - index) * step, { size, color: FOOTER_COLOR });
  });
}

export interface PageFooterStyle {
  /** y of the rule; the text sits 6 mm below it. */
  readonly ruleY: number;
  /** No rule when null. */
  readonly ruleColor: string | null;
  readonly size: number;
  readonly color: string;
}

/** Every page: the profile's footer, a rule, "Quillabrandt · " with the reference, and "page / count". */
export function drawPageFooters(document: ReportDocument, profile: BrandingProfile | null, reference: string, style: PageFooterStyle): void {
  const pages = document.pages();
  const label = `Quillabrandt · ${firstCharacters(reference, 70)}`;
  const y = style.ruleY + 6;
  pages.forEach((page, index) => {
    if (profile) drawBrandingFooter(document, profile, page);
    if (style.ruleColor !== null) document.line(page, MARGIN_LEFT, style.ruleY, TEXT_RIGHT, style.ruleY, { color: style.ruleColor });
    document.text(page, label, MARGIN_LEFT, y, { size: style.size, color: style.color });
    document.text(page, `${index + 1} / ${pages.length}`, TEXT_RIGHT, y, { size: style.size, color: style.color, align: 'right' });
  });
}
