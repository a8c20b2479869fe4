// The program's own diagram SVG drawn as PDF paths and text instead of a
// picture: rasterising a diagram and embedding its pixels cost a third of a
// second or more per diagram in the page's canvas, and seconds per document.
// Only what the diagram writers emit is read: svg, g, title, rect (with rx),
// line, polyline, polygon, circle, ellipse and text, attributes in double
// quotes. The SVG's size is stretched to the box, as a picture would be, and
// its view box fitted inside it, centred.
import type { PDFName, PDFOperator, PDFPage } from 'pdf-lib';
import type { ReportDocument } from './document';
import { DIAGRAM_FAILED, ReportError } from './errors';
import { HEX_COLOR, mmToPt, pdfY } from './geometry';

type Attributes = ReadonlyMap<string, string>;

interface Element {
  readonly name: string;
  readonly attributes: Attributes;
  /** The text of a text element. */
  readonly text?: string;
}

const TAG = /<(\/?)([a-zA-Z]+)((?:\s+[a-zA-Z][a-zA-Z0-9:-]*="[^"]*")*)\s*(\/?)>|([^<]+)/g;
const ATTRIBUTE = /([a-zA-Z][a-zA-Z0-9:-]*)="([^"]*)"/g;
const ENTITIES: Readonly<Record<string, string>> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

const unescape = (text: string) => text.replace(/&(amp|lt|gt|quot|apos);/g, (_, name: string) => ENTITIES[name]!);

function attributesOf(source: string): Attributes {
  const attributes = new Map<string, string>();
  for (const [, name, value] of source.matchAll(ATTRIBUTE)) attributes.set(name!, unescape(value!));
  return attributes;
}

/** The root's attributes and the drawn elements in document order; titles left out. */
export function readSvg(svg: string): { root: Attributes; elements: Element[] } {
  let root: Attributes | null = null;
  const elements: Element[] = [];
  let open: { name: string; attributes: Attributes; text: string } | null = null;
  let consumed = 0;
  for (const match of svg.matchAll(TAG)) {
    if (match.index !== consumed) throw new ReportError(DIAGRAM_FAILED);
    consumed = match.index + match[0].length;
    const [, closing, name, attributeText, selfClosing, text] = match;
    if (text !== undefined) {
      if (open) open.text += unescape(text);
      else if (text.trim() !== '') throw new ReportError(DIAGRAM_FAILED);
      continue;
    }
    if (closing) {
      if (open && open.name === name) {
        if (name === 'text') elements.push({ name, attributes: open.attributes, text: open.text });
        open = null;
      }
      continue;
    }
    const attributes = attributesOf(attributeText ?? '');
    if (name === 'svg') root ??= attributes;
    else if (name === 'title' || name === 'text') {
      if (!selfClosing) open = { name: name!, attributes, text: '' };
    } else if (name !== 'g') elements.push({ name: name!, attributes });
  }
  if (consumed !== svg.length || root === null) throw new ReportError(DIAGRAM_FAILED);
  return { root, elements };
}

const number = (attributes: Attributes, name: string, fallback = 0): number => {
  const text = attributes.get(name);
  if (text === undefined) return fallback;
  const value = Number(text);
  if (!Number.isFinite(value)) throw new ReportError(DIAGRAM_FAILED);
  return value;
};

const points = (text: string | undefined): [number, number][] => {
  const values = (text ?? '').trim().split(/[\s,]+/).filter((part) => part !== '').map(Number);
  if (values.length % 2 !== 0 || !values.every(Number.isFinite)) throw new ReportError(DIAGRAM_FAILED);
  return Array.from({ length: values.length / 2 }, (_, index) => [values[2 * index]!, values[2 * index + 1]!]);
};

/** A quarter of a circle as a cubic Bézier: the control distance per radius. */
const KAPPA = 0.5522847498;

/** Where the svg's user units land on the page, in millimetres from the page's top-left corner. */
interface Placement {
  readonly scaleX: number;
  readonly scaleY: number;
  readonly left: number;
  readonly top: number;
}

function placementOf(root: Attributes, x: number, y: number, width: number, height: number): Placement {
  const ownWidth = number(root, 'width');
  const ownHeight = number(root, 'height');
  if (!(ownWidth > 0 && ownHeight > 0)) throw new ReportError(DIAGRAM_FAILED);
  const box = (root.get('viewBox') ?? `0 0 ${ownWidth} ${ownHeight}`).trim().split(/[\s,]+/).map(Number);
  const [viewX, viewY, viewWidth, viewHeight] = box as [number, number, number, number];
  if (box.length !== 4 || !box.every(Number.isFinite) || !(viewWidth > 0 && viewHeight > 0)) throw new ReportError(DIAGRAM_FAILED);
  const fit = Math.min(ownWidth / viewWidth, ownHeight / viewHeight);
  const stretchX = width / ownWidth;
  const stretchY = height / ownHeight;
  return {
    scaleX: fit * stretchX,
    scaleY: fit * stretchY,
    left: x + ((ownWidth - viewWidth * fit) / 2 - viewX * fit) * stretchX,
    top: y + ((ownHeight - viewHeight * fit) / 2 - viewY * fit) * stretchY,
  };
}

/** Draws the SVG into the box (millimetres, top-left corner at x, y); refused with the diagram failure when it cannot be read. */
export function drawSvg(document: ReportDocument, page: PDFPage, svg: string, x: number, y: number, width: number, height: number): void {
  const { root, elements } = readSvg(svg);
  const at = placementOf(root, x, y, width, height);
  const lib = document.writer;
  const color = (value: string | undefined) => (value !== undefined && HEX_COLOR.test(value) ? document.color(value) : null);
  const opacities = new Map<number, PDFName>();
  const fillOpacity = (value: number): PDFName => {
    let name = opacities.get(value);
    if (name === undefined) {
      const state = document.pdf.context.obj({ Type: 'ExtGState', ca: value });
      name = page.node.newExtGState('GS', document.pdf.context.register(state));
      opacities.set(value, name);
    }
    return name;
  };

  // Shapes go out in runs between texts, each run clipped to the box and in
  // user units (y downwards), so that later shapes still cover earlier text.
  let operators: PDFOperator[] = [];
  const flush = () => {
    if (operators.length === 0) return;
    page.pushOperators(
      lib.pushGraphicsState(),
      lib.rectangle(mmToPt(x), pdfY(y + height), mmToPt(width), mmToPt(height)),
      lib.clip(),
      lib.endPath(),
      lib.concatTransformationMatrix(mmToPt(at.scaleX), 0, 0, -mmToPt(at.scaleY), mmToPt(at.left), pdfY(at.top)),
      ...operators,
      lib.popGraphicsState(),
    );
    operators = [];
  };
  const text = (element: Element) => {
    const a = element.attributes;
    const content = element.text ?? '';
    if (content === '') return;
    const size = mmToPt(number(a, 'font-size', 16) * at.scaleY);
    const bold = a.get('font-weight') === '700' || a.get('font-weight') === 'bold';
    const textWidth = document.width(content, size, bold);
    const anchor = a.get('text-anchor');
    const left = at.left + number(a, 'x') * at.scaleX - (anchor === 'middle' ? textWidth / 2 : anchor === 'end' ? textWidth : 0);
    // "central" puts the middle of the digits on y.
    const baseline = at.top + number(a, 'y') * at.scaleY + (a.get('dominant-baseline') === 'central' ? (size / mmToPt(1)) * 0.36 : 0);
    flush();
    document.text(page, content, left, baseline, { size, bold, color: HEX_COLOR.test(a.get('fill') ?? '') ? a.get('fill') : '#000000' });
  };
  for (const element of elements) {
    const a = element.attributes;
    if (element.name === 'text') {
      text(element);
      continue;
    }
    const path: PDFOperator[] = [];
    const move = (px: number, py: number) => path.push(lib.moveTo(px, py));
    const line = (px: number, py: number) => path.push(lib.lineTo(px, py));
    const curve = (x1: number, y1: number, x2: number, y2: number, x3: number, y3: number) => path.push(lib.appendBezierCurve(x1, y1, x2, y2, x3, y3));
    const ellipse = (cx: number, cy: number, rx: number, ry: number) => {
      const [kx, ky] = [rx * KAPPA, ry * KAPPA];
      move(cx + rx, cy);
      curve(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
      curve(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
      curve(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
      curve(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
      path.push(lib.closePath());
    };
    let closed = true;
    switch (element.name) {
      case 'rect': {
        const [rx, ry, w, h] = [number(a, 'x'), number(a, 'y'), number(a, 'width'), number(a, 'height')];
        const r = Math.min(number(a, 'rx'), w / 2, h / 2);
        if (r > 0) {
          const k = r * (1 - KAPPA);
          move(rx + r, ry);
          line(rx + w - r, ry);
          curve(rx + w - k, ry, rx + w, ry + k, rx + w, ry + r);
          line(rx + w, ry + h - r);
          curve(rx + w, ry + h - k, rx + w - k, ry + h, rx + w - r, ry + h);
          line(rx + r, ry + h);
          curve(rx + k, ry + h, rx, ry + h - k, rx, ry + h - r);
          line(rx, ry + r);
          curve(rx, ry + k, rx + k, ry, rx + r, ry);
          path.push(lib.closePath());
        } else path.push(lib.rectangle(rx, ry, w, h));
        break;
      }
      case 'circle':
        ellipse(number(a, 'cx'), number(a, 'cy'), number(a, 'r'), number(a, 'r'));
        break;
      case 'ellipse':
        ellipse(number(a, 'cx'), number(a, 'cy'), number(a, 'rx'), number(a, 'ry'));
        break;
      case 'line':
        move(number(a, 'x1'), number(a, 'y1'));
        line(number(a, 'x2'), number(a, 'y2'));
        closed = false;
        break;
      case 'polyline':
      case 'polygon': {
        const corners = points(a.get('points'));
        corners.forEach(([px, py], index) => (index === 0 ? move(px, py) : line(px, py)));
        if (element.name === 'polygon') path.push(lib.closePath());
        else closed = false;
        break;
      }
      default:
        throw new ReportError(DIAGRAM_FAILED);
    }
    // SVG fills black unless told otherwise; lines and polylines here are never filled.
    const fill = closed ? (a.has('fill') ? color(a.get('fill')) : document.color('#000000')) : null;
    const stroke = color(a.get('stroke'));
    if (!fill && !stroke) continue;
    operators.push(lib.pushGraphicsState());
    if (fill) {
      operators.push(lib.setFillingRgbColor(fill.red, fill.green, fill.blue));
      const opacity = number(a, 'fill-opacity', 1);
      if (opacity < 1) operators.push(lib.setGraphicsState(fillOpacity(opacity)));
    }
    if (stroke) {
      operators.push(lib.setStrokingRgbColor(stroke.red, stroke.green, stroke.blue), lib.setLineWidth(number(a, 'stroke-width', 1)));
      const dashes = a.get('stroke-dasharray');
      if (dashes !== undefined) operators.push(lib.setDashPattern(dashes.trim().split(/[\s,]+/).map(Number), 0));
    }
    operators.push(...path, fill && stroke ? lib.fillAndStroke() : fill ? lib.fill() : lib.stroke(), lib.popGraphicsState());
  }
  flush();
}
