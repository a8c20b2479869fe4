// The model's import reply: strict, every filled value backed by a quote that
// is found on its page. What has no source is cleared, never trusted.
import * as z from 'zod';
import { IMPORT_FIELDS, roundThousandth, type ImportDraft, type ImportItem, type ImportSource } from './draft';
import { IMPORT_TEXTS } from './texts';

/** A reply's rows carry no top load and no codes. */
const replyField = z.enum(IMPORT_FIELDS).exclude(['maxTopLoad', 'codes']);

const measure = z.number().gt(0).max(100_000).nullable();

export const importReplySchema = z.strictObject({
  summary: z.string().max(1500),
  drafts: z
    .array(
      z.strictObject({
        name: z.string().max(300),
        length: measure,
        width: measure,
        height: measure,
        quantity: z.int().min(1).max(2500).nullable(),
        weight: z.number().min(0).max(1_000_000).nullable(),
        shape: z.enum(['box', 'cylinder']),
        upright: z.boolean().nullable(),
        stackable: z.boolean().nullable(),
        floorOnly: z.boolean().nullable(),
        note: z.string().max(1000),
        sources: z
          .array(z.strictObject({ field: replyField, page: z.int().min(1).max(20), quote: z.string().min(1).max(600) }))
          .max(33),
      }),
    )
    .max(100),
});
export type ImportReply = z.infer<typeof importReplySchema>;
type ReplyRow = ImportReply['drafts'][number];

/** The pages a reply is checked against (a document's pages). */
export interface ReplyPage {
  readonly page: number;
  readonly text: string;
  readonly imageDataUrl?: string | undefined;
}

export interface VerifiedRow extends Omit<ReplyRow, 'sources'> {
  readonly sources: readonly (ReplyRow['sources'][number] & { readonly verified: boolean })[];
  readonly warnings: readonly string[];
}
export interface VerifiedReply {
  readonly summary: string;
  readonly drafts: readonly VerifiedRow[];
}

export class ImportReplyError extends Error {
  override readonly name = 'ImportReplyError';
}

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();
const VALUE_FIELDS = ['length', 'width', 'height', 'quantity', 'weight'] as const;
const RULE_FIELDS = ['upright', 'stackable', 'floorOnly'] as const;

/** The reply with its quotes checked, unsourced values cleared and warnings per row; throws when a quote is false. */
export function verifyImportReply(reply: unknown, pages: readonly ReplyPage[]): VerifiedReply {
  const parsed = importReplySchema.safeParse(reply);
  if (!parsed.success) throw new ImportReplyError(IMPORT_TEXTS.invalidFormat);
  const byNumber = new Map(pages.map((page) => [page.page, { text: collapse(page.text), image: page.imageDataUrl !== undefined }]));
  const drafts = parsed.data.drafts.map((draftRow): VerifiedRow => {
    const sources = draftRow.sources.map((source) => {
      const page = byNumber.get(source.page);
      if (page === undefined) throw new ImportReplyError(IMPORT_TEXTS.missingPage);
      const verified = page.text.includes(collapse(source.quote));
      if (!verified && !page.image) throw new ImportReplyError(IMPORT_TEXTS.quoteNotFound);
      return { ...source, verified };
    });
    const sourced = new Set(sources.map((source) => source.field));
    const warnings: string[] = [];
    const next: { -readonly [K in keyof ReplyRow]: ReplyRow[K] } = { ...draftRow };
    let cleared = false;
    if (next.name.trim() !== '' && !sourced.has('name')) {
      next.name = '';
      cleared = true;
    }
    for (const field of VALUE_FIELDS) {
      if (next[field] !== null && !sourced.has(field)) {
        next[field] = null;
        cleared = true;
      }
    }
    if (cleared) warnings.push(IMPORT_TEXTS.fieldCleared);
    if (next.weight === 0) {
      next.weight = null;
      warnings.push(IMPORT_TEXTS.zeroWeight);
    }
    for (const field of RULE_FIELDS) if (next[field] !== null && !sourced.has(field)) next[field] = null;
    if (sources.some((source) => !source.verified)) warnings.push(IMPORT_TEXTS.unverifiedScan);
    if (RULE_FIELDS.some((field) => next[field] === null)) warnings.push(IMPORT_TEXTS.checkRules);
    if (next.name.trim() === '' || next.length === null || (next.shape === 'box' && next.width === null) || next.height === null || next.quantity === null) {
      warnings.push(IMPORT_TEXTS.fillRequired);
    }
    return { ...next, sources, warnings };
  });
  return { summary: parsed.data.summary, drafts };
}

const rounded = (value: number | null) => (value === null ? null : roundThousandth(value));

/** The review's draft of a verified reply; `sourceName` is the document's name or the translated "Text". */
export function draftFromReply(reply: VerifiedReply, origin: 'text' | 'document', sourceName: string): ImportDraft {
  return {
    origin,
    sourceKind: origin,
    sourceName,
    summary: reply.summary,
    notes: [],
    shipmentMassKg: null,
    items: reply.drafts.map(
      (draftRow, index): ImportItem => ({
        key: `row-${index + 1}`,
        itemId: null,
        name: draftRow.name,
        length: rounded(draftRow.length),
        width: rounded(draftRow.shape === 'cylinder' ? draftRow.length : draftRow.width),
        height: rounded(draftRow.height),
        weight: rounded(draftRow.weight),
        quantity: draftRow.quantity,
        maxTopLoad: null,
        shape: draftRow.shape,
        upright: draftRow.upright,
        stackable: draftRow.stackable,
        floorOnly: draftRow.floorOnly,
        note: draftRow.note,
        codes: [],
        sources: draftRow.sources.map(
          (source): ImportSource =>
            origin === 'text'
              ? { field: source.field, kind: 'statement', page: null, quote: source.quote, verified: source.verified }
              : { field: source.field, kind: 'quote', page: source.page, quote: source.quote, verified: source.verified },
        ),
        questions: [],
        suggestions: [],
        warnings: draftRow.warnings,
      }),
    ),
  };
}
