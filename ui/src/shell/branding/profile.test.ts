import { describe, expect, it } from 'vitest';
import { BrandingError, brandingForReport, defaultBranding, INVALID_BRANDING, pngDataUrlSize, validateBranding, type BrandingProfile } from './profile';

const be32 = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const pngBytes = (width: number, height: number, extra = 0) =>
  new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, ...be32(width), ...be32(height), 8, 6, 0, 0, 0, 1, 2, 3, 4, ...new Array<number>(extra).fill(0)]);
const toBase64 = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));
const pngUrl = (width: number, height: number, extra = 0) => `data:image/png;base64,${toBase64(pngBytes(width, height, extra))}`;

/** A data URL whose PNG decodes to exactly `bytes` bytes. */
function pngUrlOfBytes(bytes: number): string {
  const head = pngBytes(64, 64);
  const all = new Uint8Array(bytes);
  all.set(head);
  let binary = '';
  for (let i = 0; i < all.length; i += 8192) binary += String.fromCharCode(...all.subarray(i, i + 8192));
  return `data:image/png;base64,${btoa(binary)}`;
}

const profile = (change: Partial<Record<keyof BrandingProfile, unknown>> = {}) => ({ ...defaultBranding, ...change });
const passes = (record: unknown) => {
  try {
    validateBranding(record);
    return true;
  } catch (error) {
    expect(error).toBeInstanceOf(BrandingError);
    expect((error as Error).message).toBe(INVALID_BRANDING);
    return false;
  }
};
const lines = (count: number) => Array.from({ length: count }, (_, i) => `line ${i}`).join('\n');

describe('validateBranding', () => {
  it.each<[string, unknown, boolean]>([
    ['a new profile', profile(), true],
    ['a full profile with a logo', profile({ companyName: 'Acme', address: 'Street 1\r\nTown', vatId: 'DE123', contact: 'a@b.c', footer: 'Thanks', logoDataUrl: pngUrl(10, 10) }), true],
    ['company name of 200', profile({ companyName: 'x'.repeat(200) }), true],
    ['company name of 201', profile({ companyName: 'x'.repeat(201) }), false],
    ['company name with a tab', profile({ companyName: 'Acme\tLtd' }), true],
    ['company name with a line break', profile({ companyName: 'Acme\nLtd' }), false],
    ['company name with a bell', profile({ companyName: 'Acme\u0007' }), false],
    ['company name with DEL', profile({ companyName: 'Acme\u007f' }), false],
    ['company name with a form feed', profile({ companyName: 'Acme\u000c' }), false],
    ['address of 1000 in nine lines', profile({ address: lines(9).padEnd(1000, 'x') }), true],
    ['address of 1001', profile({ address: 'x'.repeat(1001) }), false],
    ['address of ten lines', profile({ address: lines(10) }), false],
    ['address of ten CRLF lines', profile({ address: lines(10).replaceAll('\n', '\r\n') }), false],
    ['vat id of 100', profile({ vatId: 'x'.repeat(100) }), true],
    ['vat id of 101', profile({ vatId: 'x'.repeat(101) }), false],
    ['vat id of two lines', profile({ vatId: 'a\nb' }), false],
    ['contact of 500 in five lines', profile({ contact: lines(5).padEnd(500, 'x') }), true],
    ['contact of 501', profile({ contact: 'x'.repeat(501) }), false],
    ['contact of six lines', profile({ contact: lines(6) }), false],
    ['footer of 300 in three lines', profile({ footer: lines(3).padEnd(300, 'x') }), true],
    ['footer of 301', profile({ footer: 'x'.repeat(301) }), false],
    ['footer of four lines', profile({ footer: lines(4) }), false],
    ['accent in capitals', profile({ accentColor: '#ABCDEF' }), true],
    ['accent of five digits', profile({ accentColor: '#29433' }), false],
    ['accent that is not hexadecimal', profile({ accentColor: '#29433g' }), false],
    ['accent without its hash', profile({ accentColor: '294333' }), false],
    ['a text that is not a string', profile({ footer: 5 }), false],
    ['a missing text', (({ vatId: _, ...rest }) => rest)(profile()), false],
    ['an undeclared key', { ...profile(), extra: '' }, false],
    ['an invalid logo', profile({ logoDataUrl: 'data:image/png;base64,AAAA' }), false],
    ['a logo that is not text', profile({ logoDataUrl: 1 }), false],
    ['null', null, false],
    ['an array', [], false],
  ])('%s', (_, record, valid) => {
    expect(passes(record)).toBe(valid);
  });

  it('answers a copy with only the declared keys', () => {
    const source = profile({ companyName: 'Acme', logoDataUrl: pngUrl(3, 4) });
    const result = validateBranding(source);
    expect(result).toEqual(source);
    expect(result).not.toBe(source);
    expect(Object.keys(validateBranding(profile()))).not.toContain('logoDataUrl');
  });
});

describe('pngDataUrlSize', () => {
  const prefix = 'data:image/png;base64,';
  it.each<[string, string, { width: number; height: number } | null]>([
    ['a small png', pngUrl(120, 100), { width: 120, height: 100 }],
    ['sides at the limit', pngUrl(2048, 2048), { width: 2048, height: 2048 }],
    ['a side over the limit', pngUrl(2049, 1), null],
    ['a zero side', pngUrl(5, 0), null],
    ['another media type', pngUrl(5, 5).replace('image/png', 'image/jpeg'), null],
    ['an empty payload', prefix, null],
    ['a payload not a multiple of four', pngUrl(5, 5).slice(0, -1), null],
    ['a character outside Base64', pngUrl(5, 5).replace(/A/, '-'), null],
    ['padding inside the payload', `${prefix}AA==${pngUrl(5, 5).slice(prefix.length)}`, null],
    ['three padding characters', `${prefix}${'A'.repeat(45)}===`, null],
    ['32 decoded bytes', `${prefix}${toBase64(pngBytes(5, 5).subarray(0, 32))}`, null],
    ['no png signature', `${prefix}${toBase64(new Uint8Array(40))}`, null],
    ['exactly 262,144 decoded bytes', pngUrlOfBytes(262_144), { width: 64, height: 64 }],
    ['262,145 decoded bytes', pngUrlOfBytes(262_145), null],
  ])('%s', (_, url, expected) => {
    expect(pngDataUrlSize(url)).toEqual(expected);
  });

  it('refuses a data URL longer than 349,550 characters whatever it holds', () => {
    const longest = pngUrlOfBytes(262_144);
    expect(longest.length).toBe(349_550);
    expect(pngDataUrlSize(`${longest}AAAA`)).toBeNull();
  });
});

describe('brandingForReport', () => {
  it.each<[string, unknown, boolean]>([
    ['nothing', undefined, false],
    ['null', null, false],
    ['a new profile', profile(), false],
    ['only a changed accent colour', profile({ accentColor: '#ff0000' }), false],
    ['a company name', profile({ companyName: 'Acme' }), true],
    ['only a footer', profile({ footer: 'Page' }), true],
    ['only a logo', profile({ logoDataUrl: pngUrl(2, 2) }), true],
  ])('%s', (_, record, prints) => {
    const result = brandingForReport(record);
    expect(result !== null).toBe(prints);
    if (prints) expect(result).toEqual(record);
  });

  it('stops on an invalid profile', () => {
    expect(() => brandingForReport(profile({ companyName: 'a\nb' }))).toThrow(INVALID_BRANDING);
  });
});
