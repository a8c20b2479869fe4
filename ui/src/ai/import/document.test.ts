import { describe, expect, it } from 'vitest';
import { checkedDocument, textDocument } from './document';
import { IMPORT_TEXTS } from './texts';

/** A JPEG holding only its start-of-frame header, as a data URL. */
function jpegUrl(width: number, height: number): string {
  const bytes = [0xff, 0xd8, 0xff, 0xc0, 0x00, 0x11, 0x08, height >> 8, height & 255, width >> 8, width & 255, 0x03, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1, 0xff, 0xd9];
  return `data:image/jpeg;base64,${btoa(String.fromCharCode(...bytes))}`;
}

describe('textDocument', () => {
  it.each([
    ['exactly 100,000 characters', 'x'.repeat(100_000), null],
    ['100,001 characters', 'x'.repeat(100_001), IMPORT_TEXTS.textTooLong],
    ['blank text', ' \n\t', IMPORT_TEXTS.typeDescription],
  ])('%s', (_label, text, refusal) => {
    if (refusal === null) expect(textDocument(text).pages[0]!.text.length).toBe(100_000);
    else expect(() => textDocument(text)).toThrow(refusal);
  });
});

describe('checkedDocument', () => {
  const page = (n: number, extra: Record<string, unknown> = {}) => ({ page: n, text: `page ${n}`, ...extra });
  it.each([
    ['a page image of 1280 × 900', [page(1, { imageDataUrl: jpegUrl(1280, 900) })], true],
    ['a page image of 1281 × 900', [page(1, { imageDataUrl: jpegUrl(1281, 900) })], false],
    ['a PNG data URL', [page(1, { imageDataUrl: 'data:image/png;base64,AAAA' })], false],
    ['pages out of order', [page(2), page(1)], false],
    ['seven page images', Array.from({ length: 7 }, (_, i) => page(i + 1, { imageDataUrl: jpegUrl(10, 10) })), false],
    ['only blank pages', [{ page: 1, text: '  ' }], false],
  ])('%s', (_label, pages, accepted) => {
    const check = () => checkedDocument({ name: 'list.pdf', kind: 'pdf', pages });
    if (accepted) expect(check().pages).toHaveLength(pages.length);
    else expect(check).toThrow(IMPORT_TEXTS.documentRefused);
  });
});
