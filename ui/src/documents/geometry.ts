// The page as the documents think of it: an A4 sheet measured in millimetres
// from its top-left corner, text placed on its baseline. pdf-lib measures in
// points from the bottom-left; only this file converts.

export const PAGE_WIDTH_MM = 210;
export const PAGE_HEIGHT_MM = 297;
export const MARGIN_LEFT = 16;
export const TEXT_WIDTH = 178;
export const TEXT_RIGHT = MARGIN_LEFT + TEXT_WIDTH;
/** Top of a continuation page. */
export const FLOW_TOP = 22;
/** Bottom of the text area without a branding footer, and with one. */
export const BOTTOM = 275;
export const BOTTOM_WITH_FOOTER = 250;
export const BRANDING_TOP = 20;

export const POINTS_PER_MM = 72 / 25.4;
/** Millimetres per typographic point. */
const MM_PER_POINT = 0.352778;

export const mmToPt = (mm: number): number => mm * POINTS_PER_MM;
export const ptToMm = (pt: number): number => pt / POINTS_PER_MM;

/** pdf-lib's y (points from the bottom) of a distance from the top in millimetres. */
export const pdfY = (mmFromTop: number): number => mmToPt(PAGE_HEIGHT_MM - mmFromTop);

/** Height of one line of text in millimetres. */
export const lineHeight = (size: number, factor: number): number => size * MM_PER_POINT * factor;

export const A4_POINTS: [number, number] = [mmToPt(PAGE_WIDTH_MM), mmToPt(PAGE_HEIGHT_MM)];

/** A colour given as #RRGGBB; anything else is not a colour. */
export const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

export interface Rgb {
  readonly red: number;
  readonly green: number;
  readonly blue: number;
}

export function rgbOf(hex: string): Rgb {
  if (!HEX_COLOR.test(hex)) throw new RangeError(`not a #RRGGBB colour: ${hex}`);
  const value = Number.parseInt(hex.slice(1), 16);
  return { red: ((value >> 16) & 255) / 255, green: ((value >> 8) & 255) / 255, blue: (value & 255) / 255 };
}

// Ideographs and the other scripts written without spaces between words.
const NO_SPACE_SCRIPT = /[\u2E80-\u9FFF\uF900-\uFAFF\uFF00-\uFFEF\u3000-\u303F]/u;

/** Measures a text in millimetres at a font size in points. */
export type MeasureText = (text: string, size: number) => number;

function breakWord(word: string, fits: (text: string) => boolean): string[] {
  const pieces: string[] = [];
  let piece = '';
  for (const character of word) {
    if (piece !== '' && !fits(piece + character)) {
      pieces.push(piece);
      piece = character;
    } else {
      piece += character;
    }
  }
  if (piece !== '') pieces.push(piece);
  return pieces;
}

/** Words and spaces; a character of a script without spaces is a word of its own. */
function tokensOf(paragraph: string): string[] {
  const tokens: string[] = [];
  let word = '';
  const flush = () => {
    if (word !== '') tokens.push(word);
    word = '';
  };
  for (const character of paragraph) {
    if (character === ' ') {
      flush();
      tokens.push(' ');
    } else if (NO_SPACE_SCRIPT.test(character)) {
      flush();
      tokens.push(character);
    } else {
      word += character;
    }
  }
  flush();
  return tokens;
}

/**
 * Lines of at most `width` millimetres: breaks at spaces and between any two
 * ideographs, and breaks a word that alone is too wide. Line breaks in the
 * text are kept.
 */
export function wrapText(text: string, measure: MeasureText, size: number, width: number): string[] {
  if (text === '') return [];
  const fits = (candidate: string) => measure(candidate, size) <= width;
  const lines: string[] = [];
  for (const paragraph of text.split(/\r?\n/)) {
    let line = '';
    for (const token of tokensOf(paragraph)) {
      if (token === ' ') {
        if (line !== '') line += ' ';
        continue;
      }
      const candidate = line + token;
      if (fits(candidate.trimEnd())) {
        line = candidate;
        continue;
      }
      if (line.trim() !== '') lines.push(line.trimEnd());
      line = '';
      if (fits(token)) {
        line = token;
      } else {
        const pieces = breakWord(token, fits);
        lines.push(...pieces.slice(0, -1));
        line = pieces.at(-1) ?? '';
      }
    }
    lines.push(line.trimEnd());
  }
  return lines;
}

/** The first `count` characters, counted in code points so no surrogate pair is split. */
export function firstCharacters(text: string, count: number): string {
  return Array.from(text).slice(0, count).join('');
}
