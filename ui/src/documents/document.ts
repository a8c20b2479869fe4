// One report document: the PDF writer's document with the report faces, the
// document language's translator and units, and the drawing verbs in
// millimetres that every section uses. The writer is loaded on first use.
import type { PDFDocument, PDFFont, PDFImage, PDFPage } from 'pdf-lib';
import type { Locale, Project } from '../engine';
import { documentSecondaryLanguageOf } from '../engine';
import type { Translator } from '../i18n/worker';
import { needsCjkFont, reportFontFiles, type FontSource } from './fonts';
import {
  A4_POINTS,
  lineHeight,
  mmToPt,
  pdfY,
  rgbOf,
  wrapText,
} from './geometry';
import { drawSvg } from './svg-drawing';
import { documentTranslator } from './texts';
import { reportUnits, type ReportUnits } from './units';

type Writer = typeof import('pdf-lib');

let writer: Promise<[Writer, unknown]> | undefined;

/** The PDF writer and its font reader, loaded once. */
export function loadWriter(): Promise<[Writer, unknown]> {
  const pending = (writer ??= Promise.all([import('pdf-lib'), import('@pdf-lib/fontkit').then((m) => m.default)]));
  pending.catch(() => {
    if (writer === pending) writer = undefined;
  });
  return pending;
}

/**
 * A face that draws the characters its font lacks with a fallback font.
 * Widths are sums of per-character advances, kept per font: the writer's own
 * measure lays the whole text out again on every call, and wrapping measures
 * each line many times.
 */
class ReportFace {
  private readonly known: ReadonlySet<number> | null;
  private readonly advances = new Map<PDFFont, Map<string, number>>();

  constructor(
    readonly font: PDFFont,
    private readonly fallback: PDFFont | null,
  ) {
    this.known = fallback ? new Set(font.getCharacterSet()) : null;
  }

  /** Runs of one font each. */
  runs(text: string): [PDFFont, string][] {
    if (!this.fallback || !this.known) return text === '' ? [] : [[this.font, text]];
    const runs: [PDFFont, string][] = [];
    for (const character of text) {
      const own = this.known.has(character.codePointAt(0)!) || character === ' ';
      const font = own ? this.font : this.fallback;
      const last = runs.at(-1);
      if (last && last[0] === font) last[1] += character;
      else runs.push([font, character]);
    }
    return runs;
  }

  /** Width in points at size 1. */
  private advance(font: PDFFont, run: string): number {
    let known = this.advances.get(font);
    if (!known) this.advances.set(font, (known = new Map()));
    let total = 0;
    for (const character of run) {
      let width = known.get(character);
      if (width === undefined) {
        width = font.widthOfTextAtSize(character, 1);
        known.set(character, width);
      }
      total += width;
    }
    return total;
  }

  /** Width in points. */
  points(text: string, size: number): number {
    let points = 0;
    for (const [font, run] of this.runs(text)) points += this.advance(font, run) * size;
    return points;
  }

  /** Width in millimetres. */
  width(text: string, size: number): number {
    return this.points(text, size) / (72 / 25.4);
  }
}

export interface TextStyle {
  readonly size: number;
  readonly bold?: boolean | undefined;
  readonly color?: string | undefined;
  /** x is the right end of the text. */
  readonly align?: 'left' | 'right' | undefined;
}

export interface LineStyle {
  readonly color: string;
  /** Millimetres. */
  readonly width?: number | undefined;
}

/** The PNG bytes of a rasterised SVG; a data URL of the page. */
export type Rasterize = (svg: string) => Promise<string>;

/** What the engine answers for the documents; the planner's engine facade is one. */
export interface DocumentChecks {
  validateProject(project: Project): readonly string[];
  verifyPlan(project: Project, plan: import('../engine').Plan): boolean;
  validatePalletRecord(record: unknown): boolean;
}

export interface ReportDocumentOptions extends FontSource {
  /** SVG to PNG for the diagrams; without it they are drawn as paths and text. */
  readonly rasterize?: Rasterize | undefined;
  /** Languages besides the document's whose rendered texts are recognised (the interface's). */
  readonly recognisedLanguages?: readonly Locale[] | undefined;
}

const DEFAULT_TEXT = '#294333';

export class ReportDocument {
  /** Line height factor of paragraphs. */
  lineHeightFactor = 1.25;
  readonly units: ReportUnits;

  constructor(
    readonly writer: Writer,
    readonly pdf: PDFDocument,
    readonly language: Locale,
    readonly cjk: boolean,
    private readonly normal: ReportFace,
    private readonly bold: ReportFace,
    private readonly rasterize: Rasterize | undefined,
    project: Project,
    readonly translate: Translator,
    /** The second language of two-language headings, when the project names one. */
    readonly secondaryLanguage: Locale | undefined,
    readonly secondaryTranslate: Translator | undefined,
  ) {
    this.units = reportUnits(project, language, translate, secondaryTranslate);
  }

  get pageCount(): number {
    return this.pdf.getPageCount();
  }

  face(bold = false): ReportFace {
    return bold ? this.bold : this.normal;
  }

  /** Text width in millimetres. */
  width(text: string, size: number, bold = false): number {
    return this.face(bold).width(text, size);
  }

  wrap(text: string, size: number, width: number, bold = false): string[] {
    return wrapText(text, (line, at) => this.width(line, at, bold), size, width);
  }

  lineHeight(size: number, factor = this.lineHeightFactor): number {
    return lineHeight(size, factor);
  }

  addPage(): PDFPage {
    return this.pdf.addPage(A4_POINTS);
  }

  pages(): PDFPage[] {
    return this.pdf.getPages();
  }

  /** One line with its baseline at y. */
  text(page: PDFPage, text: string, x: number, y: number, style: TextStyle): void {
    const face = this.face(style.bold);
    const color = this.color(style.color ?? DEFAULT_TEXT);
    let at = mmToPt(style.align === 'right' ? x - face.width(text, style.size) : x);
    for (const [font, run] of face.runs(text)) {
      page.drawText(run, { x: at, y: pdfY(y), size: style.size, font, color });
      at += face.points(run, style.size);
    }
  }

  line(page: PDFPage, x1: number, y1: number, x2: number, y2: number, style: LineStyle): void {
    page.drawLine({
      start: { x: mmToPt(x1), y: pdfY(y1) },
      end: { x: mmToPt(x2), y: pdfY(y2) },
      thickness: mmToPt(style.width ?? 0.2),
      color: this.color(style.color),
    });
  }

  /** An unfilled rectangle with its top-left corner at (x, y). */
  rect(page: PDFPage, x: number, y: number, width: number, height: number, style: LineStyle): void {
    page.drawRectangle({
      x: mmToPt(x),
      y: pdfY(y + height),
      width: mmToPt(width),
      height: mmToPt(height),
      borderWidth: mmToPt(style.width ?? 0.2),
      borderColor: this.color(style.color),
    });
  }

  /** A PNG (data URL or bytes) with its top-left corner at (x, y). */
  async image(page: PDFPage, png: string | Uint8Array, x: number, y: number, width: number, height: number): Promise<void> {
    this.placeImage(page, await this.embedPng(png), x, y, width, height);
  }

  /** A PNG (data URL or bytes) embedded once; its width and height are in pixels. */
  embedPng(png: string | Uint8Array): Promise<PDFImage> {
    return this.pdf.embedPng(png);
  }

  /** An embedded image with its top-left corner at (x, y). */
  placeImage(page: PDFPage, image: PDFImage, x: number, y: number, width: number, height: number): void {
    page.drawImage(image, { x: mmToPt(x), y: pdfY(y + height), width: mmToPt(width), height: mmToPt(height) });
  }

  /** A diagram's SVG in the box with its top-left corner at (x, y). */
  async diagram(page: PDFPage, svg: string, x: number, y: number, width: number, height: number): Promise<void> {
    if (this.rasterize) await this.image(page, await this.rasterize(svg), x, y, width, height);
    else drawSvg(this, page, svg, x, y, width, height);
  }

  /** JPEG bytes with the top-left corner at (x, y). */
  async jpeg(page: PDFPage, jpeg: Uint8Array, x: number, y: number, width: number, height: number): Promise<void> {
    this.placeImage(page, await this.pdf.embedJpg(jpeg), x, y, width, height);
  }

  color(hex: string) {
    const { red, green, blue } = rgbOf(hex);
    return this.writer.rgb(red, green, blue);
  }

  /**
   * The file's bytes. On the page the writer lets it paint every 50 objects;
   * off the page's thread (`atOnce`) those pauses only cost time.
   */
  save(atOnce = false): Promise<Uint8Array> {
    return this.pdf.save({ useObjectStreams: true, ...(atOnce ? { objectsPerTick: Number.POSITIVE_INFINITY } : {}) });
  }
}

/**
 * The font with its texts encoded once each: the writer lays a text out again
 * on every draw, which was most of a document's time in WebKitGTK, and the
 * same texts recur on every page. A text's glyphs join the subset the first
 * time, so a repeated text needs nothing new.
 */
function rememberEncodings(font: PDFFont): PDFFont {
  const known = new Map<string, ReturnType<PDFFont['encodeText']>>();
  const encode = font.encodeText.bind(font);
  font.encodeText = (text: string) => {
    let encoded = known.get(text);
    if (encoded === undefined) {
      encoded = encode(text);
      known.set(text, encoded);
    }
    return encoded;
  };
  return font;
}

/**
 * A new document for the project in its document language. The project and
 * the extra text (a branding profile's JSON, say) decide whether the CJK face
 * is needed.
 */
export async function createReportDocument(
  project: Project,
  language: Locale,
  extraText = '',
  options: ReportDocumentOptions = {},
): Promise<ReportDocument> {
  const cjk = needsCjkFont(project, language, extraText);
  const secondaryLanguage = documentSecondaryLanguageOf(project, language);
  const recognised = options.recognisedLanguages ?? [];
  const [[lib, fontkit], files, translate, secondaryTranslate] = await Promise.all([
    loadWriter(),
    reportFontFiles(cjk, options),
    documentTranslator(language, recognised),
    secondaryLanguage ? documentTranslator(secondaryLanguage, recognised) : undefined,
  ]);
  const pdf = await lib.PDFDocument.create();
  pdf.registerFontkit(fontkit as Parameters<PDFDocument['registerFontkit']>[0]);
  const embed = async (file: Uint8Array | string) => rememberEncodings(await pdf.embedFont(file, { subset: true }));
  const normalFont = await embed(files.normal);
  const boldFont = files.bold === files.normal ? normalFont : await embed(files.bold);
  const fallbackNormal = files.fallback ? await embed(files.fallback.normal) : null;
  const fallbackBold = files.fallback ? await embed(files.fallback.bold) : null;
  pdf.setLanguage(language);
  pdf.setCreator('Quillabrandt');
  pdf.setProducer('Quillabrandt');
  return new ReportDocument(
    lib,
    pdf,
    language,
    cjk,
    new ReportFace(normalFont, fallbackNormal),
    new ReportFace(boldFont, fallbackBold),
    options.rasterize,
    project,
    translate,
    secondaryLanguage,
    secondaryTranslate,
  );
}
