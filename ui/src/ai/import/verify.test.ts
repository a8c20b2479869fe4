import { describe, expect, it } from 'vitest';
import { IMPORT_TEXTS } from './texts';
import { draftFromReply, verifyImportReply, type ReplyPage } from './verify';

const textPage: ReplyPage = { page: 1, text: 'Pos 1  Pump unit\n120 x 80 x 100 cm\t250 kg, 2 pcs' };
const scanPage: ReplyPage = { page: 2, text: '', imageDataUrl: 'data:image/jpeg;base64,AAAA' };

const sourced = (field: string, quote: string, page = 1) => ({ field, page, quote });
const fullRow = (extra: Record<string, unknown> = {}) => ({
  name: 'Pump unit',
  length: 120,
  width: 80,
  height: 100,
  quantity: 2,
  weight: 250,
  shape: 'box',
  upright: null,
  stackable: null,
  floorOnly: null,
  note: '',
  sources: [
    sourced('name', 'Pump   unit'),
    sourced('length', '120 x 80 x 100 cm'),
    sourced('width', '120 x 80'),
    sourced('height', '100 cm'),
    sourced('quantity', '2 pcs'),
    sourced('weight', '250 kg'),
  ],
  ...extra,
});
const reply = (...drafts: unknown[]) => ({ summary: 'One row', drafts });

describe('verifyImportReply', () => {
  it('verifies a quote that differs only in white space, and turns it into a draft', () => {
    const verified = verifyImportReply(reply(fullRow()), [textPage]);
    const row = verified.drafts[0]!;
    expect(row.sources.every((source) => source.verified)).toBe(true);
    expect(row.warnings).toEqual([IMPORT_TEXTS.checkRules]);
    const draft = draftFromReply(verified, 'document', 'list.pdf');
    expect(draft.items[0]).toMatchObject({ key: 'row-1', length: 120, weight: 250, sources: expect.arrayContaining([expect.objectContaining({ kind: 'quote', page: 1 })]) });
  });

  it('fails on a missing quote of a text page, keeps it unverified on an image page', () => {
    const wrong = fullRow({ sources: [...fullRow().sources, sourced('note', 'not there')] });
    expect(() => verifyImportReply(reply(wrong), [textPage])).toThrow(IMPORT_TEXTS.quoteNotFound);
    const onScan = fullRow({ sources: [...fullRow().sources, sourced('note', 'not there', 2)] });
    const row = verifyImportReply(reply(onScan), [textPage, scanPage]).drafts[0]!;
    expect(row.sources.at(-1)!.verified).toBe(false);
    expect(row.warnings[0]).toBe(IMPORT_TEXTS.unverifiedScan);
    expect(() => verifyImportReply(reply(fullRow({ sources: [sourced('name', 'Pump', 3)] })), [textPage])).toThrow(IMPORT_TEXTS.missingPage);
  });

  it.each([
    ['a length without a source is cleared', { sources: fullRow().sources.filter((s) => s.field !== 'length') }, 'length', null, IMPORT_TEXTS.fieldCleared],
    ['a weight of 0 becomes unknown', { weight: 0, sources: [...fullRow().sources.filter((s) => s.field !== 'weight'), sourced('weight', '250 kg')] }, 'weight', null, IMPORT_TEXTS.zeroWeight],
    ['a rule without a source is dropped', { stackable: false }, 'stackable', null, IMPORT_TEXTS.checkRules],
  ])('%s', (_label, extra, field, value, warning) => {
    const row = verifyImportReply(reply(fullRow(extra)), [textPage]).drafts[0]! as unknown as Record<string, unknown>;
    expect(row[field]).toBe(value);
    expect(row.warnings).toContain(warning);
  });

  it('refuses a reply outside the schema', () => {
    expect(() => verifyImportReply(reply(fullRow({ extra: 1 })), [textPage])).toThrow(IMPORT_TEXTS.invalidFormat);
  });
});
