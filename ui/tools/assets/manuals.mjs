// Renders the user manual of one language into a PDF with the report fonts,
// the same writer and fonts the plan documents use.
import { PDFDocument, rgb } from 'pdf-lib';
import fontkit from '@pdf-lib/fontkit';

export const manualLocales = ['de', 'en', 'es', 'fr', 'lt', 'nb', 'nl', 'pl', 'ro', 'ru', 'uk', 'zh-CN'];

const PAGE = { width: 595.28, height: 841.89 }; // A4 in points
const MARGIN = 64;
const BRAND = rgb(0x17 / 255, 0x3d / 255, 0x35 / 255);
const TEXT = rgb(0x1f / 255, 0x29 / 255, 0x33 / 255);
const MUTED = rgb(0x52 / 255, 0x61 / 255, 0x6b / 255);
// A fixed date keeps the files identical from build to build.
const FIXED_DATE = new Date(Date.UTC(2026, 0, 1));

/** Text without spaces between words (Chinese) breaks between any two characters. */
function tokens(text, cjk) {
  if (!cjk) return text.split(/(?<= )/);
  return Array.from(text);
}

function wrap(text, font, size, width, cjk) {
  const lines = [];
  let line = '';
  for (const token of tokens(text, cjk)) {
    const next = line + token;
    if (line !== '' && font.widthOfTextAtSize(next.trimEnd(), size) > width) {
      lines.push(line.trimEnd());
      line = token.trimStart();
    } else {
      line = next;
    }
  }
  if (line.trim() !== '') lines.push(line.trimEnd());
  return lines;
}

function missingCharacters(font, text) {
  const known = new Set(font.getCharacterSet());
  return [...new Set(Array.from(text))].filter((ch) => ch !== '\n' && !known.has(ch.codePointAt(0)));
}

/**
 * @param {string} locale
 * @param {{title: string, lead: string, sections: [string, string[]][]}} content
 * @param {{regular: Uint8Array, bold: Uint8Array, chinese: Uint8Array}} fonts
 * @param {string} version
 * @returns {Promise<Uint8Array>}
 */
export async function renderManual(locale, content, fonts, version) {
  const doc = await PDFDocument.create({ updateMetadata: false });
  doc.registerFontkit(fontkit);
  const cjk = locale === 'zh-CN';
  const body = await doc.embedFont(cjk ? fonts.chinese : fonts.regular, { subset: true });
  const heading = cjk ? body : await doc.embedFont(fonts.bold, { subset: true });

  const lead = content.lead.replace('{version}', version);
  const all = [content.title, lead, ...content.sections.flatMap(([h, ps]) => [h, ...ps])].join('\n');
  for (const font of new Set([body, heading])) {
    const missing = missingCharacters(font, all);
    if (missing.length > 0) throw new Error(`manual ${locale}: the report font lacks ${missing.join(' ')}`);
  }

  doc.setTitle(`Quillabrandt — ${content.title}`, { showInWindowTitleBar: true });
  doc.setAuthor('Quillabrandt');
  doc.setCreator('Quillabrandt');
  doc.setProducer('Quillabrandt');
  doc.setLanguage(locale);
  doc.setCreationDate(FIXED_DATE);
  doc.setModificationDate(FIXED_DATE);

  const width = PAGE.width - 2 * MARGIN;
  let page = doc.addPage([PAGE.width, PAGE.height]);
  let y = PAGE.height - MARGIN;
  const draw = (text, { font, size, color, gap }) => {
    const leading = size * 1.45;
    for (const line of wrap(text, font, size, width, cjk)) {
      if (y - leading < MARGIN) {
        page = doc.addPage([PAGE.width, PAGE.height]);
        y = PAGE.height - MARGIN;
      }
      y -= leading;
      page.drawText(line, { x: MARGIN, y, size, font, color });
    }
    y -= gap;
  };

  draw('Quillabrandt', { font: heading, size: 26, color: BRAND, gap: 2 });
  draw(content.title, { font: heading, size: 16, color: TEXT, gap: 2 });
  draw(lead, { font: body, size: 10, color: MUTED, gap: 18 });
  for (const [title, paragraphs] of content.sections) {
    draw(title, { font: heading, size: 13, color: BRAND, gap: 4 });
    for (const paragraph of paragraphs) draw(paragraph, { font: body, size: 10.5, color: TEXT, gap: 6 });
    y -= 8;
  }
  return doc.save({ useObjectStreams: true });
}
