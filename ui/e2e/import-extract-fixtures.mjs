// Documents the AI import suites read (Chromium and the real host): PDFs made
// with pdf-lib, a hand-written PDF whose font tries to run script, and a
// JPEG that says it is turned.
import { PDFDocument, StandardFonts } from 'pdf-lib';

export const LONG_LINE = 'Pump P-200, 120 x 80 x 100 cm, 2 pcs, 250 kg each';

/** A PDF of A4 pages, each holding the given lines of text (none for an empty page), in type of `size` points. */
export async function pdfOf(pages, size = 12) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (const lines of pages) {
    const page = doc.addPage([595, 842]);
    lines.forEach((line, i) => page.drawText(line, { x: 50, y: 800 - i * size * 1.5, size, font }));
  }
  return Buffer.from(await doc.save());
}

/**
 * Written by hand: a font whose matrix carries script text, the form a
 * crafted font used to reach older readers' glyph compiler, and an action
 * that asks to run script when the document opens. Either would set
 * window.__qbScriptRan.
 */
export function craftedFontPdf() {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R /OpenAction << /S /JavaScript /JS (window.__qbScriptRan = "action") >> >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
    null,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontMatrix [0.001 0 0 0.001 0 (0\\); window.__qbScriptRan = "font"; //)] >>',
  ];
  const content = 'BT /F1 18 Tf 20 100 Td (Crate 120x80) Tj ET';
  objects[3] = `<< /Length ${content.length} >>\nstream\n${content}\nendstream`;
  let text = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const at = text.length;
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) text += `${String(at).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, 'latin1');
}

/** A JPEG with an orientation record saying it is shown turned a quarter. */
export function turnedJpeg(jpeg) {
  const tiff = Buffer.alloc(26);
  tiff.write('II', 0, 'latin1');
  tiff.writeUInt16LE(42, 2);
  tiff.writeUInt32LE(8, 4);
  tiff.writeUInt16LE(1, 8); // one entry
  tiff.writeUInt16LE(0x0112, 10); // orientation
  tiff.writeUInt16LE(3, 12); // short
  tiff.writeUInt32LE(1, 14);
  tiff.writeUInt16LE(6, 18); // turned 90° clockwise
  tiff.writeUInt32LE(0, 22);
  const body = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const segment = Buffer.alloc(4);
  segment.writeUInt16BE(0xffe1, 0);
  segment.writeUInt16BE(body.length + 2, 2);
  return Buffer.concat([jpeg.subarray(0, 2), segment, body, jpeg.subarray(2)]);
}
