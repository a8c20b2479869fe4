import { beforeAll, describe, expect, it, vi } from 'vitest';
import { project } from '../engine/projects.fixture';
import type { BrandingProfile } from '../shell';
import { defaultBranding } from '../shell';
import { drawBrandingFooter, drawBrandingHeader } from './branding';
import { createReportDocument, type ReportDocument } from './document';
import { bundledFontFetch, readPdf, TINY_PNG } from './documents.fixture';
import { createPageFlow } from './page-flow';

const fetchFonts = bundledFontFetch();
const newDocument = () => createReportDocument(project([]), 'en', '', { fetch: fetchFonts });
const profile = (fields: Partial<BrandingProfile>): BrandingProfile => ({ ...defaultBranding, accentColor: '#aa3300', ...fields });

beforeAll(async () => {
  await newDocument();
});

/** The document's text and line calls as (page, text or 'line', y, size, colour). */
function record(document: ReportDocument) {
  const texts: { page: number; text: string; y: number; size: number; color: string | undefined }[] = [];
  const lines: { y: number; color: string; width: number | undefined }[] = [];
  const pageIndex = (page: unknown) => document.pages().indexOf(page as never);
  const text = document.text.bind(document);
  const line = document.line.bind(document);
  vi.spyOn(document, 'text').mockImplementation((page, value, x, y, style) => {
    texts.push({ page: pageIndex(page), text: value, y, size: style.size, color: style.color });
    text(page, value, x, y, style);
  });
  vi.spyOn(document, 'line').mockImplementation((page, x1, y1, x2, y2, style) => {
    lines.push({ y: y1, color: style.color, width: style.width });
    line(page, x1, y1, x2, y2, style);
  });
  return { texts, lines };
}

describe('page flow', () => {
  it('moves a paragraph that fits an empty page to a new page whole', async () => {
    const document = await newDocument();
    const { texts } = record(document);
    const flow = createPageFlow(document, 100);
    flow.page('Section');
    while (flow.getY() < 90) flow.text('filler', 9);
    const paragraph = 'word '.repeat(120);
    flow.text(paragraph, 9, false, '#294333', { whole: true });
    const lines = texts.filter((t) => t.text.startsWith('word'));
    expect(lines.length).toBeGreaterThan(1);
    expect(new Set(lines.map((t) => t.page))).toEqual(new Set([1]));
    // The new page repeats the section title first.
    expect(texts.find((t) => t.page === 1)).toMatchObject({ text: 'Section', size: 8, color: '#627859' });
  });

  it('breaks a paragraph across pages line by line, and keeps lines above the bottom', async () => {
    const document = await newDocument();
    const { texts } = record(document);
    const flow = createPageFlow(document, 100);
    flow.page('Section');
    while (flow.getY() < 90) flow.text('filler', 9);
    flow.text('word '.repeat(120), 9);
    const lines = texts.filter((t) => t.text.startsWith('word'));
    expect(new Set(lines.map((t) => t.page))).toEqual(new Set([0, 1]));
    expect(Math.max(...texts.map((t) => t.y))).toBeLessThanOrEqual(100);
  });

  it('starts an image on a new page when it does not fit, and advances past it', async () => {
    const document = await newDocument();
    const flow = createPageFlow(document, 100);
    flow.page('');
    flow.text('x', 9);
    const before = flow.getY();
    await flow.image(TINY_PNG, 20);
    expect(document.pages()).toHaveLength(1);
    expect(flow.getY()).toBeCloseTo(before + 24, 6);
    await flow.image(TINY_PNG, 70);
    expect(document.pages()).toHaveLength(2);
    expect(flow.getY()).toBeCloseTo(22 + 74, 6);
  });
});

describe('branding', () => {
  it('prints a footer that wraps to five lines at 7 pt at 6 pt, its last line at 280', async () => {
    const document = await newDocument();
    const { texts } = record(document);
    // Three lines of the profile, the first two wrapping at either size.
    const wide = 'WAREHOUSE '.repeat(13).trim();
    const footer = `${wide}\n${wide}\nRiga`;
    expect(document.wrap(footer, 7, 178).length).toBeGreaterThan(4);
    drawBrandingFooter(document, profile({ footer }), document.addPage());
    expect(new Set(texts.map((t) => t.size))).toEqual(new Set([6]));
    expect(texts.at(-1)!.y).toBe(280);

    const short = await newDocument();
    const shortTexts = record(short).texts;
    drawBrandingFooter(short, profile({ footer: 'Quillabrandt Ltd · Riga' }), short.addPage());
    expect(shortTexts).toEqual([expect.objectContaining({ size: 7, y: 280, color: '#68766b' })]);
  });

  it('draws no header lines for a profile with only a footer, but still the accent rule', async () => {
    const document = await newDocument();
    const { texts, lines } = record(document);
    const below = await drawBrandingHeader(document, profile({ footer: 'Only a footer' }));
    expect(texts).toEqual([]);
    expect(lines).toEqual([{ y: 28, color: '#aa3300', width: 0.5 }]);
    expect(below).toBe(38);
  });

  it('prints the company lines in order beside the logo, the first in the accent colour', async () => {
    const document = await newDocument();
    const { texts } = record(document);
    await drawBrandingHeader(document, profile({ companyName: 'Acme', address: 'Main street 1\nRiga', contact: 'ops@acme.test', logoDataUrl: TINY_PNG }));
    expect(texts.map((t) => [t.text, t.size, t.color])).toEqual([
      ['Acme', 12, '#aa3300'],
      ['Main street 1', 8, '#596c60'],
      ['Riga', 8, '#596c60'],
      ['ops@acme.test', 8, '#596c60'],
    ]);
    const [read] = await readPdf(await document.save());
    // A 2 × 1 logo: 28 mm wide, 14 mm high; the text column starts 6 mm to its right.
    expect(read!.items[0]!.x).toBeCloseTo(((16 + 28 + 6) * 72) / 25.4, 1);
  });
});
