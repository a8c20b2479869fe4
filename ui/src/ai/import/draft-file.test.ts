import { describe, expect, it } from 'vitest';
import { workspaceFrame } from '../../workspace/schema';
import { DraftFileError, readDraftFile } from './draft-file';
import { fileItem, fileOf } from './import.fixture';

// A sound file with one of every kind of text; a change is made on the
// parsed copy.
const SOUND = fileOf(
  [
    fileItem({
      codes: [{ scheme: 'sku', value: 'AB-1' }],
      evidence: [{ field: 'length', kind: 'quote', page: 1, quote: '120 cm' }],
      suggestions: [{ packageId: 'pkg-1', reason: 'name' }],
      questions: ['Stackable?'],
    }),
  ],
  { source: { kind: 'document', name: 'offer.pdf', language: 'en', digest: null }, notes: ['From the offer.'], shipment: { totalMass: null } },
);

const changed = (change: (file: any) => void) => {
  const file = JSON.parse(SOUND);
  change(file);
  return JSON.stringify(file);
};

const refusal = (text: string) => {
  try {
    readDraftFile(text, 'draft.json');
  } catch (error) {
    return error instanceof DraftFileError ? [error.code, error.issues[0] ?? ''] : ['thrown', String(error)];
  }
  return null;
};

describe('a draft file from outside', () => {
  it('the sound file is read', () => {
    expect(refusal(SOUND)).toBeNull();
  });

  it.each<[string, (file: any) => void]>([
    ['an embedding in the producer', (f) => (f.producer.name = 'Local \u202AMCP')],
    ['an override in the source name', (f) => (f.source.name = 'offer\u202E.pdf')],
    ['an isolate in a name', (f) => (f.items[0].name = 'Crate \u2066A\u2069')],
    ['a first-strong isolate in a note', (f) => (f.items[0].note = 'see \u2068below')],
    ['a pop in a quote', (f) => (f.items[0].evidence[0].quote = '120\u202C cm')],
    ['an override in a question', (f) => (f.items[0].questions[0] = 'Stackable\u202D?')],
    ['an isolate in the file notes', (f) => (f.notes[0] = 'From\u2067 the offer.')],
    ['an override in a package id', (f) => (f.items[0].suggestions[0].packageId = 'pkg\u202E-1')],
    ['an isolate in a product code', (f) => (f.items[0].codes[0].value = 'AB\u2066-1')],
  ])('refuses a bidirectional control: %s', (_name, change) => {
    expect(refusal(changed(change))?.[0]).toBe('proposal_invalid');
  });

  it.each<[string, (file: any) => object, string, string]>([
    ['at the top', (f) => f, '__proto__', '__proto__'],
    ['in the producer', (f) => f.producer, 'constructor', 'producer.constructor'],
    ['in a length', (f) => f.items[0].length, '__proto__', 'items.0.length.__proto__'],
    ['in an evidence entry', (f) => f.items[0].evidence[0], 'prototype', 'items.0.evidence.0.prototype'],
    ['in the shipment', (f) => f.shipment, '__proto__', 'shipment.__proto__'],
  ])('refuses a reserved key %s and pollutes nothing', (_name, target, key, path) => {
    // Defined, not assigned: "__proto__" becomes a member, as JSON.parse makes it.
    const text = changed((file) =>
      Object.defineProperty(target(file), key, { value: { polluted: true }, enumerable: true, configurable: true, writable: true }),
    );
    expect(text).toContain(`"${key}":{"polluted":true}`);
    expect(refusal(text)).toEqual(['proposal_invalid', `${path}: reserved_key`]);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });
});

describe('product codes, as the workspace keeps them', () => {
  // The workspace's catalogue identity holds the same code records: a list of
  // codes it keeps is one the draft file may propose, and the reverse.
  const keptByWorkspace = (codes: unknown) =>
    workspaceFrame.safeParse({
      version: 1,
      projects: [{}],
      activeId: 'p1',
      catalog: [],
      plans: {},
      catalogIdentity: { 'item-1': { productId: 'P-1', codes } },
    }).success;
  const readByDraft = (codes: unknown) => refusal(changed((file) => (file.items[0].codes = codes))) === null;

  it.each<[string, unknown, boolean]>([
    ['a SKU in upper case', [{ scheme: 'sku', value: 'AB-1' }], true],
    ['a SKU in lower case', [{ scheme: 'sku', value: 'ab-1' }], false],
    ['a GTIN that checks', [{ scheme: 'gtin', value: '4006381333931' }], true],
    ['a GTIN with a wrong check digit', [{ scheme: 'gtin', value: '4006381333932' }], false],
    ['a GTIN written with spaces', [{ scheme: 'gtin', value: '4006381 333931' }], false],
    ['a value of 64 units', [{ scheme: 'customer', value: 'C'.repeat(64) }], true],
    ['a value of 65 units', [{ scheme: 'customer', value: 'C'.repeat(65) }], false],
    ['an empty value', [{ scheme: 'supplier', value: '' }], false],
    ['another scheme', [{ scheme: 'ean', value: 'AB-1' }], false],
    ['an undeclared member', [{ scheme: 'sku', value: 'AB-1', note: 'x' }], false],
    ['the same code twice', [{ scheme: 'sku', value: 'AB-1' }, { scheme: 'sku', value: 'AB-1' }], false],
    ['one value under two schemes', [{ scheme: 'sku', value: 'AB-1' }, { scheme: 'customer', value: 'AB-1' }], true],
    ['eight codes', Array.from({ length: 8 }, (_, i) => ({ scheme: 'sku', value: `A${i}` })), true],
    ['nine codes', Array.from({ length: 9 }, (_, i) => ({ scheme: 'sku', value: `A${i}` })), false],
  ])('%s: kept and read alike', (_name, codes, kept) => {
    expect([keptByWorkspace(codes), readByDraft(codes)]).toEqual([kept, kept]);
  });
});
