// The review's edits of one draft row, and how its values are written for
// the user. Edits keep the row's rules: a cylinder's width is its length, a
// typed product code is stored in its normal form.
import { normalizeProductCode } from '../../../engine';
import type { ImportDraft, ImportItem } from '../draft';
import type { CatalogMatch, Difference, ImportDecision } from '../matching';
import { REVIEW_TEXTS } from './texts';

/** The fields the review edits directly. */
export type ItemEdit = Partial<
  Pick<ImportItem, 'name' | 'length' | 'width' | 'height' | 'weight' | 'quantity' | 'shape' | 'upright' | 'stackable' | 'floorOnly'>
>;

/** The row with an edit applied; a cylinder keeps its width equal to its length. */
export function editItem(item: ImportItem, edit: ItemEdit): ImportItem {
  const next: ImportItem = { ...item, ...edit };
  return next.shape === 'cylinder' ? { ...next, width: next.length } : next;
}

/**
 * The row with its SKU typed anew: stored in normal form (upper case, one
 * space between words); a text without a normal form removes the SKU.
 */
export function withSku(item: ImportItem, typed: string): ImportItem {
  const value = normalizeProductCode('sku', typed);
  const at = item.codes.findIndex((code) => code.scheme === 'sku');
  const others = item.codes.filter((_, index) => index !== at);
  // The same SKU twice would break the no-code-twice rule: the typed one replaces it.
  const rest = value === null ? others : others.filter((code) => !(code.scheme === 'sku' && code.value === value));
  if (value === null) return { ...item, codes: rest };
  const sku = { scheme: 'sku' as const, value };
  const codes = at < 0 ? [...rest, sku] : [...rest.slice(0, at), sku, ...rest.slice(at)];
  return { ...item, codes };
}

export const replaceItem = (draft: ImportDraft, item: ImportItem): ImportDraft => ({
  ...draft,
  items: draft.items.map((entry) => (entry.key === item.key ? item : entry)),
});

/** A number typed into a field: null when empty or not a number at least `min`; integers only when asked. */
export function typedNumber(text: string, min: number, integer = false): number | null {
  if (text.trim() === '') return null;
  const value = Number(text);
  if (!Number.isFinite(value) || value < min || (integer && !Number.isInteger(value))) return null;
  return value;
}

/** The decision "new" as the review offers it: saved to the catalogue with codes, as a package of the product found by code. */
export function newDecision(item: ImportItem, match: CatalogMatch, saveToCatalog = item.codes.length > 0): ImportDecision {
  const byCode = match.candidates.find((candidate) => candidate.basis === 'code');
  return { kind: 'new', saveToCatalog, productId: saveToCatalog && byCode !== undefined ? byCode.productId : null };
}

/** A candidate the user may not take as existing. */
export const cannotChoose = (candidate: CatalogMatch['candidates'][number]): boolean =>
  candidate.status === 'conflict' || candidate.conflicts.includes('safety');

/** The match message of a row, or null when there is none. */
export function matchMessage(match: CatalogMatch): string | null {
  if (match.status === 'exact') return REVIEW_TEXTS.matchExact;
  if (match.status === 'ambiguous') return REVIEW_TEXTS.matchAmbiguous;
  const codeConflict = match.candidates.some(
    (candidate) => candidate.basis === 'code' && candidate.conflicts.some((conflict) => conflict !== 'safety'),
  );
  return match.status === 'conflict' && codeConflict ? REVIEW_TEXTS.matchConflict : null;
}

export const FIELD_TITLES: Readonly<Record<Difference['field'] | 'name' | 'quantity' | 'note' | 'codes', string>> = {
  name: REVIEW_TEXTS.cargo,
  length: REVIEW_TEXTS.length,
  width: REVIEW_TEXTS.width,
  height: REVIEW_TEXTS.height,
  weight: REVIEW_TEXTS.weight,
  quantity: REVIEW_TEXTS.quantity,
  shape: REVIEW_TEXTS.shape,
  upright: REVIEW_TEXTS.upright,
  stackable: REVIEW_TEXTS.stackable,
  floorOnly: REVIEW_TEXTS.floorOnly,
  maxTopLoad: REVIEW_TEXTS.maxTopLoad,
  note: REVIEW_TEXTS.note,
  code: REVIEW_TEXTS.code,
  codes: REVIEW_TEXTS.code,
};

/** The source key of a value that is a word (unknown, yes, no, a shape); null for a value shown as it is. */
export function valueWord(value: string | number | boolean | null): string | null {
  if (value === null) return REVIEW_TEXTS.unknown;
  if (value === true) return REVIEW_TEXTS.yes;
  if (value === false) return REVIEW_TEXTS.no;
  if (value === 'box') return REVIEW_TEXTS.box;
  if (value === 'cylinder') return REVIEW_TEXTS.cylinder;
  return null;
}
