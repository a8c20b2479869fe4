import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { getDocument, OPS } from 'pdfjs-dist/legacy/build/pdf.mjs';
import { describe, expect, it } from 'vitest';
import { project } from '../engine/projects.fixture';
import { createReportDocument } from './document';
import { bundledFontFetch, readPdf } from './documents.fixture';
import { DIAGRAM_FAILED } from './errors';
import { drawSvg, readSvg } from './svg-drawing';

const fetchFonts = bundledFontFetch();

/** The page rendered by poppler at 72 dpi: the colour of the pixel at (x, y) millimetres from the top-left corner. */
function pixels(bytes: Uint8Array): (x: number, y: number) => [number, number, number] {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'qb-svg-drawing-'));
  try {
    writeFileSync(path.join(dir, 'page.pdf'), bytes);
    execFileSync('pdftoppm', ['-r', '72', '-singlefile', path.join(dir, 'page.pdf'), path.join(dir, 'page')]);
    const image = readFileSync(path.join(dir, 'page.ppm'));
    const [, width] = image.toString('latin1', 0, 20).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/)!;
    const header = image.toString('latin1', 0, 20).match(/^P6\s+\d+\s+\d+\s+255\s/)![0].length;
    return (x, y) => {
      const at = header + (Math.round((y * 72) / 25.4) * Number(width) + Math.round((x * 72) / 25.4)) * 3;
      return [image[at]!, image[at + 1]!, image[at + 2]!];
    };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// 200 × 100 drawn into 100 × 50 mm: the view box (100 × 50 units from y = -50) fits at 2 pixels a unit, so one unit is 1 mm
// and the box's top-left corner (20, 30) is the point (0, -50).
const SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 -50 100 50"><title>A &amp; B</title>' +
  '<g><rect x="10" y="-40" width="20" height="10" fill="#ff0000"/><text x="50" y="-10" text-anchor="middle" font-size="10">Hi &amp; bye</text></g>' +
  '<rect x="45" y="-20" width="10" height="20" rx="2" fill="#0000ff" fill-opacity="0.5" stroke="#00ff00" stroke-width="1"/>' +
  '<rect x="-30" y="-40" width="25" height="10" fill="#ff0000"/>' +
  '<line x1="60" y1="-45" x2="90" y2="-45" stroke="#000000" stroke-width="2" stroke-dasharray="5 6"/>' +
  '<circle cx="80" cy="-30" r="5" fill="#00ff00"/></svg>';

describe('a diagram drawn as paths and text', () => {
  it('lands in its box: shapes where the view box puts them, nothing outside, text readable at its anchor', async () => {
    const document = await createReportDocument(project([]), 'en', '', { fetch: fetchFonts });
    const page = document.addPage();
    drawSvg(document, page, SVG, 20, 30, 100, 50);
    const bytes = await document.save();
    const at = pixels(bytes);
    // The red rectangle: 30 to 50 mm across, 40 to 50 mm down.
    expect(at(40, 45)).toEqual([255, 0, 0]);
    expect(at(52, 45)).toEqual([255, 255, 255]);
    // Left of the box: clipped away.
    expect(at(15, 45)).toEqual([255, 255, 255]);
    // The green circle around (100, 50) mm.
    expect(at(100, 50)).toEqual([0, 255, 0]);
    // The half-transparent blue rectangle over white, inside its green border (65 to 75 mm across, 60 to 80 mm down).
    const [red, green, blue] = at(70, 77);
    expect(blue).toBe(255);
    expect(red).toBeGreaterThan(100);
    expect(red).toBeLessThan(160);
    expect(green).toBe(red);

    const [read] = await readPdf(bytes);
    const item = read!.items.find((entry) => entry.text === 'Hi & bye')!;
    const mm = 72 / 25.4;
    // 10 units of type are 10 mm; the text is centred on x = 70 mm with its baseline at 70 mm.
    expect(item.size).toBeCloseTo(10 * mm, 1);
    const width = document.width('Hi & bye', 10 * mm);
    expect(item.x / mm).toBeCloseTo(70 - width / 2, 1);
    expect(841.89 - item.y).toBeCloseTo(70 * mm, 0);
    expect(read!.text).not.toContain('A & B');
  });

  it('keeps the order of shapes and text: a shape after a text covers it', async () => {
    const document = await createReportDocument(project([]), 'en', '', { fetch: fetchFonts });
    const page = document.addPage();
    drawSvg(
      document,
      page,
      '<svg width="100" height="100"><text x="10" y="50" font-size="40" fill="#000000">8</text><rect x="0" y="0" width="100" height="100" fill="#ff0000"/></svg>',
      0,
      0,
      100,
      100,
    );
    const pdf = await getDocument({ data: await document.save(), isEvalSupported: false }).promise;
    const operators = await (await pdf.getPage(1)).getOperatorList();
    const lastShape = Math.max(operators.fnArray.lastIndexOf(OPS.fill), operators.fnArray.lastIndexOf(OPS.constructPath));
    expect(operators.fnArray.indexOf(OPS.showText)).toBeGreaterThan(-1);
    expect(operators.fnArray.indexOf(OPS.showText)).toBeLessThan(lastShape);
    await pdf.destroy();
  });
});

describe('reading the diagram SVG', () => {
  it('gives the root and the drawn elements in order, titles left out and text unescaped', () => {
    const { root, elements } = readSvg(SVG);
    expect(root.get('viewBox')).toBe('0 -50 100 50');
    expect(elements.map((element) => element.name)).toEqual(['rect', 'text', 'rect', 'rect', 'line', 'circle']);
    expect(elements[1]!.text).toBe('Hi & bye');
  });

  it.each([
    ['text outside any element', '<svg width="10" height="10">stray</svg>'],
    ['an element it does not draw', '<svg width="10" height="10"><path d="M0 0"/></svg>'],
    ['a number that is none', '<svg width="10" height="10"><rect x="a" y="0" width="1" height="1"/></svg>'],
    ['an attribute without quotes', '<svg width="10" height="10"><rect x=1 y="0" width="1" height="1"/></svg>'],
    ['no size', '<svg><rect x="0" y="0" width="1" height="1"/></svg>'],
    ['no svg at all', '<rect x="0" y="0" width="1" height="1"/>'],
  ])('refuses %s with the diagram failure', async (_, svg) => {
    const document = await createReportDocument(project([]), 'en', '', { fetch: fetchFonts });
    expect(() => drawSvg(document, document.addPage(), svg, 0, 0, 10, 10)).toThrow(expect.objectContaining({ name: 'ReportError', key: DIAGRAM_FAILED }));
  });
});
