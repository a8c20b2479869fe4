// Text that flows down the pages: each section adds pages as it needs them,
// with its title repeated at the top of every page the flow adds itself.
import type { PDFPage } from 'pdf-lib';
import type { ReportDocument } from './document';
import { BOTTOM, FLOW_TOP, MARGIN_LEFT, TEXT_WIDTH } from './geometry';

const TITLE_COLOR = '#627859';
const TITLE_SIZE = 8;
const TITLE_LINE = 3.7;
const TITLE_GAP = 5;
const PARAGRAPH_GAP = 2.3;
const IMAGE_GAP = 4;

export interface FlowTextOptions {
  /** A paragraph that fits on an empty page but not in the space left starts on a new page. */
  readonly whole?: boolean | undefined;
  /** Space after the paragraph, mm. */
  readonly gap?: number | undefined;
  /** Line height factor instead of the document's. */
  readonly lineHeightFactor?: number | undefined;
}

export interface PageFlow {
  /** Adds a page with its title (the current one by default). */
  page(title?: string): PDFPage;
  text(text: string, size?: number, bold?: boolean, color?: string, options?: FlowTextOptions): void;
  /** Adds a page when the height does not fit below y. */
  ensure(height: number): void;
  image(png: string, height?: number): Promise<void>;
  drawing(draw: (x: number, y: number, width: number, height: number) => Promise<void> | void, height?: number): Promise<void>;
  getY(): number;
  /** The page being written: the document's last page before the flow has added one, else a new page. */
  current(): PDFPage;
}

export function createPageFlow(document: ReportDocument, bottom = BOTTOM, top = FLOW_TOP): PageFlow {
  let title = '';
  let page: PDFPage | null = null;
  let y = top;

  const newPage = (heading = title): PDFPage => {
    page = document.addPage();
    y = top;
    title = heading;
    if (heading !== '') {
      for (const line of document.wrap(heading, TITLE_SIZE, TEXT_WIDTH, true)) {
        document.text(page, line, MARGIN_LEFT, y, { size: TITLE_SIZE, bold: true, color: TITLE_COLOR });
        y += TITLE_LINE;
      }
      y += TITLE_GAP;
    }
    return page;
  };
  // Before its first page the flow writes on the document's last page, from `top`.
  const current = () => (page ??= document.pages().at(-1) ?? null) ?? newPage();
  const ensure = (height: number) => {
    current();
    if (y + height > bottom) newPage();
  };

  return {
    page: newPage,
    text(text, size = 9, bold = false, color = '#294333', options = {}) {
      const lines = document.wrap(text, size, TEXT_WIDTH, bold);
      const step = document.lineHeight(size, options.lineHeightFactor);
      current();
      if (options.whole === true) {
        const height = lines.length * step;
        if (y + height > bottom && top + height <= bottom) newPage();
      }
      for (const line of lines) {
        if (y + step > bottom) newPage();
        document.text(current(), line, MARGIN_LEFT, y, { size, bold, color });
        y += step;
      }
      y += options.gap ?? PARAGRAPH_GAP;
    },
    ensure,
    async image(png, height = 60) {
      ensure(height + IMAGE_GAP);
      await document.image(current(), png, MARGIN_LEFT, y, TEXT_WIDTH, height);
      y += height + IMAGE_GAP;
    },
    async drawing(draw, height = 60) {
      ensure(height + IMAGE_GAP);
      current();
      await draw(MARGIN_LEFT, y, TEXT_WIDTH, height);
      y += height + IMAGE_GAP;
    },
    getY: () => y,
    current,
  };
}
