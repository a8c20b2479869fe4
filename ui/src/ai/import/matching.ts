// Matching a draft row with the cargo catalogue: by product code first, by
// name similarity second. A similar name only ever offers a choice; nothing is
// merged on a name alone.
import type { CargoItem } from '../../engine';
import type { ImportItem, ProductCode } from './draft';

/** The identity map of the catalogue: entry id → product and codes. */
export type CatalogIdentityMap = Readonly<Record<string, { readonly productId: string; readonly codes: readonly ProductCode[] }>>;

export interface CatalogState {
  readonly catalog: readonly CargoItem[];
  readonly identity?: CatalogIdentityMap | undefined;
}

/** One catalogue entry as a package of a product. */
export interface CatalogPackage {
  readonly packageId: string;
  readonly productId: string;
  readonly codes: readonly ProductCode[];
  readonly name: string;
  readonly shape: 'box' | 'cylinder';
  readonly length: number;
  readonly width: number;
  readonly height: number;
  readonly weight: number | null;
  readonly upright: boolean;
  readonly stackable: boolean;
  readonly floorOnly: boolean;
  readonly maxTopLoad: number | null;
}

export type DifferenceField = 'shape' | 'length' | 'width' | 'height' | 'weight' | 'upright' | 'stackable' | 'floorOnly' | 'maxTopLoad' | 'code';
type Fact = string | number | boolean | null;

export interface Difference {
  readonly field: DifferenceField;
  readonly draft: Fact;
  readonly catalog: Fact;
  /** "filled": the draft has no value and the catalogue has one; "unknown": the catalogue has none. */
  readonly kind: 'filled' | 'conflict' | 'info' | 'unknown';
}

export type Conflict = 'dimensions' | 'mass' | 'shape' | 'safety';

export interface MatchCandidate {
  readonly packageId: string;
  readonly productId: string;
  readonly name: string;
  readonly basis: 'code' | 'name';
  readonly matchedCodes: readonly ProductCode[];
  readonly differences: readonly Difference[];
  readonly consistent: boolean;
  readonly confirmed: boolean;
  readonly status: 'exact' | 'conflict' | 'ambiguous';
  readonly reasons: readonly ('code' | 'name')[];
  readonly conflicts: readonly Conflict[];
}

export interface CatalogMatch {
  readonly status: 'exact' | 'conflict' | 'ambiguous' | 'none';
  readonly candidates: readonly MatchCandidate[];
  readonly suggested: string | null;
}

export type ImportDecision =
  | { readonly kind: 'existing'; readonly packageId: string }
  | { readonly kind: 'new'; readonly saveToCatalog: boolean; readonly productId: string | null }
  | { readonly kind: 'unresolved' };

const RULES = ['upright', 'stackable', 'floorOnly', 'maxTopLoad'] as const;
const CONFLICT_ORDER: readonly Conflict[] = ['dimensions', 'mass', 'shape', 'safety'];
const NAME_CANDIDATES = 5;
const CODE_CANDIDATES = 10;
const NAME_THRESHOLD = 0.5;

/** The catalogue as packages; the identity map gives products and codes. */
export function catalogPackages(state: CatalogState): CatalogPackage[] {
  return state.catalog.map((entry) => {
    const identity = state.identity !== undefined && Object.hasOwn(state.identity, entry.id) ? state.identity[entry.id] : undefined;
    return {
      packageId: entry.id,
      productId: identity?.productId ?? entry.id,
      codes: identity?.codes ?? [],
      name: entry.name,
      shape: entry.shape,
      length: entry.length,
      width: entry.width,
      height: entry.height,
      weight: entry.weight,
      upright: entry.upright,
      stackable: entry.stackable,
      floorOnly: entry.floorOnly,
      maxTopLoad: entry.maxTopLoad ?? null,
    };
  });
}

// ---- names ----------------------------------------------------------------------------

interface NormalName {
  readonly text: string;
  readonly words: ReadonlySet<string>;
}

/** Normal names by package: a catalogue is matched against many rows, its names are normalised once. */
const packageNames = new WeakMap<CatalogPackage, NormalName>();

function normalName(name: string): NormalName {
  const text = name
    .normalize('NFKD')
    .replace(/\p{M}/gu, '')
    .normalize('NFKC')
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim();
  return { text, words: new Set(text.split(' ').filter((word) => word.length >= 2)) };
}

function packageName(pkg: CatalogPackage): NormalName {
  let known = packageNames.get(pkg);
  if (known === undefined) {
    known = normalName(pkg.name);
    packageNames.set(pkg, known);
  }
  return known;
}

function similarity(a: NormalName, b: NormalName): number {
  if (a.text === '' || b.text === '') return 0;
  if (a.text === b.text) return 1;
  let shared = 0;
  for (const word of a.words) if (b.words.has(word)) shared += 1;
  const union = a.words.size + b.words.size - shared;
  return union === 0 ? 0 : shared / union;
}

/** Name similarity of two names, 0 to 1. */
export const nameSimilarity = (a: string, b: string): number => similarity(normalName(a), normalName(b));

// ---- differences ----------------------------------------------------------------------

const lengthsMatch = (a: number, b: number) => Math.abs(a - b) <= Math.max(0.1, 0.002 * Math.max(a, b)) + 1e-9;
const massesMatch = (a: number, b: number) => Math.abs(a - b) <= Math.max(0.01, 0.002 * Math.max(a, b)) + 1e-9;
const codeText = (code: ProductCode) => `${code.scheme}:${code.value}`;

/** The differences of a draft row and a package. */
export function differencesOf(row: ImportItem, pkg: CatalogPackage): Difference[] {
  const out: Difference[] = [];
  if (row.shape !== pkg.shape) out.push({ field: 'shape', draft: row.shape, catalog: pkg.shape, kind: 'conflict' });
  const compareLength = (field: 'length' | 'width' | 'height', draft: number | null, catalog: number) => {
    if (draft === null) out.push({ field, draft, catalog, kind: 'filled' });
    else if (!lengthsMatch(draft, catalog)) out.push({ field, draft, catalog, kind: 'conflict' });
  };
  const rotated =
    row.shape === 'box' &&
    pkg.shape === 'box' &&
    row.length !== null &&
    row.width !== null &&
    lengthsMatch(row.length, pkg.width) &&
    lengthsMatch(row.width, pkg.length);
  if (!rotated) {
    compareLength('length', row.length, pkg.length);
    if (row.shape === 'box') compareLength('width', row.width, pkg.width);
  }
  compareLength('height', row.height, pkg.height);
  if (row.weight === null) {
    if (pkg.weight !== null) out.push({ field: 'weight', draft: null, catalog: pkg.weight, kind: 'filled' });
  } else if (pkg.weight === null || !massesMatch(row.weight, pkg.weight)) {
    out.push({ field: 'weight', draft: row.weight, catalog: pkg.weight, kind: 'conflict' });
  }
  for (const field of RULES) {
    const draft = row[field];
    const catalog = pkg[field];
    if (draft === null) {
      if (catalog !== null) out.push({ field, draft, catalog, kind: 'filled' });
    } else if (catalog === null) {
      out.push({ field, draft, catalog, kind: 'unknown' });
    } else if (field === 'maxTopLoad' ? !massesMatch(draft as number, catalog as number) : draft !== catalog) {
      out.push({ field, draft, catalog, kind: 'conflict' });
    }
  }
  for (const code of row.codes) {
    const same = pkg.codes.filter((entry) => entry.scheme === code.scheme);
    if (same.length > 0 && !same.some((entry) => entry.value === code.value)) {
      out.push({ field: 'code', draft: codeText(code), catalog: same.map(codeText).join(', '), kind: 'info' });
    }
  }
  return out;
}

const restrictive = (field: (typeof RULES)[number], value: Fact) =>
  field === 'stackable' ? value === false : field === 'maxTopLoad' ? value !== null : value === true;

function candidateOf(row: ImportItem, pkg: CatalogPackage, basis: 'code' | 'name', matchedCodes: readonly ProductCode[]): MatchCandidate {
  const differences = differencesOf(row, pkg);
  const found = new Set<Conflict>();
  for (const difference of differences) {
    const rule = (RULES as readonly string[]).includes(difference.field);
    if (rule) {
      const field = difference.field as (typeof RULES)[number];
      if (difference.kind === 'conflict' || (difference.kind === 'unknown' && restrictive(field, difference.draft))) found.add('safety');
    } else if (basis === 'code' && difference.kind === 'conflict') {
      found.add(difference.field === 'weight' ? 'mass' : difference.field === 'shape' ? 'shape' : 'dimensions');
    }
  }
  const conflicts = CONFLICT_ORDER.filter((conflict) => found.has(conflict));
  return {
    packageId: pkg.packageId,
    productId: pkg.productId,
    name: pkg.name,
    basis,
    matchedCodes,
    differences,
    consistent: conflicts.length === 0,
    confirmed: !differences.some((difference) => difference.kind === 'unknown'),
    status: conflicts.length > 0 ? 'conflict' : basis === 'code' ? 'exact' : 'ambiguous',
    reasons: [basis],
    conflicts,
  };
}

interface NameIndex {
  /** The normal name of each package, by position. */
  readonly names: readonly NormalName[];
  readonly byText: Map<string, number[]>;
  readonly byWord: Map<string, number[]>;
}
/** Package positions by normal name and by word, built once per package list. */
const nameIndexes = new WeakMap<readonly CatalogPackage[], NameIndex>();

function nameIndex(packages: readonly CatalogPackage[]): NameIndex {
  let index = nameIndexes.get(packages);
  if (index === undefined) {
    const byText = new Map<string, number[]>();
    const byWord = new Map<string, number[]>();
    const add = (map: Map<string, number[]>, key: string, at: number) => {
      const list = map.get(key);
      if (list === undefined) map.set(key, [at]);
      else list.push(at);
    };
    const names = packages.map(packageName);
    names.forEach((name, at) => {
      if (name.text === '') return;
      add(byText, name.text, at);
      for (const word of name.words) add(byWord, word, at);
    });
    index = { names, byText, byWord };
    nameIndexes.set(packages, index);
  }
  return index;
}

/**
 * The packages whose name similarity with the row reaches the threshold,
 * with their scores: the word lists count the shared words, so no package
 * is compared word by word.
 */
function nameScores(rowName: NormalName, index: NameIndex, count: number): { readonly at: number; readonly score: number }[] {
  const found: { at: number; score: number }[] = [];
  // 0: not reached, 1 to 65,534: shared words, 65,535: the same whole name.
  const shared = new Uint16Array(count);
  const touched: number[] = [];
  for (const at of index.byText.get(rowName.text) ?? []) {
    shared[at] = 0xffff;
    found.push({ at, score: 1 });
  }
  for (const word of rowName.words) {
    for (const at of index.byWord.get(word) ?? []) {
      const seen = shared[at]!;
      if (seen === 0xffff) continue;
      if (seen === 0) touched.push(at);
      shared[at] = seen + 1;
    }
  }
  for (const at of touched) {
    const both = shared[at]!;
    const score = both / (rowName.words.size + index.names[at]!.words.size - both);
    if (score >= NAME_THRESHOLD) found.push({ at, score });
  }
  return found;
}

const codeKey = (code: ProductCode) => `${code.scheme}\u0000${code.value}`;
/** Package positions by code, built once per package list. */
const codeIndexes = new WeakMap<readonly CatalogPackage[], Map<string, number[]>>();

function codeIndex(packages: readonly CatalogPackage[]): Map<string, number[]> {
  let index = codeIndexes.get(packages);
  if (index === undefined) {
    index = new Map();
    packages.forEach((pkg, at) => {
      for (const code of pkg.codes) {
        const key = codeKey(code);
        const list = index!.get(key);
        if (list === undefined) index!.set(key, [at]);
        else if (list.at(-1) !== at) list.push(at);
      }
    });
    codeIndexes.set(packages, index);
  }
  return index;
}

/** The catalogue match of one draft row. */
export function matchCatalog(row: ImportItem, packages: readonly CatalogPackage[]): CatalogMatch {
  const byCode: MatchCandidate[] = [];
  if (row.codes.length > 0) {
    const index = codeIndex(packages);
    const hits = new Set<number>();
    for (const code of row.codes) for (const at of index.get(codeKey(code)) ?? []) hits.add(at);
    for (const at of [...hits].sort((a, b) => a - b)) {
      const pkg = packages[at]!;
      const matched = row.codes.filter((code) => pkg.codes.some((entry) => entry.scheme === code.scheme && entry.value === code.value));
      byCode.push(candidateOf(row, pkg, 'code', matched));
    }
  }
  if (byCode.length > 0) {
    const exact = byCode.filter((candidate) => candidate.status === 'exact');
    const candidates = [...exact, ...byCode.filter((candidate) => candidate.status !== 'exact')].slice(0, CODE_CANDIDATES);
    const only = exact.length === 1 ? exact[0]! : undefined;
    return {
      status: exact.length > 0 ? 'exact' : 'conflict',
      candidates,
      suggested: only !== undefined && only.confirmed ? only.packageId : null,
    };
  }
  const rowName = normalName(row.name);
  const schemes = new Set(row.codes.map((code) => code.scheme));
  const scored: { pkg: CatalogPackage; score: number }[] = [];
  if (rowName.text !== '') {
    // Only a package sharing a word or the whole name can reach the threshold.
    for (const { at, score } of nameScores(rowName, nameIndex(packages), packages.length)) {
      const pkg = packages[at]!;
      // Any package code of a scheme the row uses contradicts it here: none matched.
      if (pkg.codes.some((code) => schemes.has(code.scheme))) continue;
      scored.push({ pkg, score });
    }
  }
  if (scored.length === 0) return { status: 'none', candidates: [], suggested: null };
  scored.sort((a, b) => b.score - a.score || (a.pkg.packageId < b.pkg.packageId ? -1 : a.pkg.packageId > b.pkg.packageId ? 1 : 0));
  const candidates = scored.slice(0, NAME_CANDIDATES).map(({ pkg }) => candidateOf(row, pkg, 'name', []));
  return {
    status: candidates.some((candidate) => candidate.status === 'ambiguous') ? 'ambiguous' : 'conflict',
    candidates,
    suggested: null,
  };
}

/** The decision a row starts with before the user chooses. */
export function defaultDecision(row: ImportItem, match: CatalogMatch): ImportDecision {
  if (match.status === 'exact' && match.suggested !== null) return { kind: 'existing', packageId: match.suggested };
  if (match.status === 'none') return { kind: 'new', saveToCatalog: row.codes.length > 0, productId: null };
  return { kind: 'unresolved' };
}
