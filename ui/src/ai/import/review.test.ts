import { describe, expect, it, vi } from 'vitest';
import type { CargoItem, Project } from '../../engine';
import { box, project } from '../../engine/projects.fixture';
import type { ImportDraft, ImportItem } from './draft';
import { DraftFileError, readDraftFile } from './draft-file';
import { catalogPackages, matchCatalog, nameSimilarity, type CatalogState, type ImportDecision } from './matching';
import {
  applyImport,
  approvalValid,
  approveImport,
  buildImportPreview,
  importBase,
  type ImportApplyPorts,
  type ImportChecks,
} from './review';
import { importRow, fileItem, fileOf } from './import.fixture';
import { IMPORT_TEXTS } from './texts';

const checks: ImportChecks = {
  validateProject: (p) => (p.cargo.some((row) => row.length <= 0 || row.name.trim() === '') ? ['invalid row'] : []),
  cargoPalette: () => ['#111111', '#222222'],
};

const row = importRow;

const draftOf = (...items: ImportItem[]): ImportDraft => ({
  origin: 'document',
  sourceKind: 'document',
  sourceName: 'list.pdf',
  summary: '',
  notes: [],
  shipmentMassKg: null,
  items,
});

const entry = (id: string, extra: Partial<CargoItem> = {}): CargoItem =>
  box(id, 1, 100, { name: 'Pump unit', length: 80, width: 120, height: 100, weight: 250, ...extra });

const withCodes = (catalog: CargoItem[], codes: Record<string, string>): CatalogState => ({
  catalog,
  identity: Object.fromEntries(Object.entries(codes).map(([id, sku]) => [id, { productId: id, codes: [{ scheme: 'sku' as const, value: sku }] }])),
});

function stableIds() {
  const handed = new Map<string, string>();
  return (key: string) => {
    if (!handed.has(key)) handed.set(key, `id-${handed.size + 1}`);
    return handed.get(key)!;
  };
}

describe('matchCatalog', () => {
  it('matches a rotated footprint exactly and compares lengths within the tolerance', () => {
    const state = withCodes([entry('c1')], { c1: 'PU-1' });
    const match = matchCatalog(row(), catalogPackages(state));
    expect(match.status).toBe('exact');
    expect(match.suggested).toBe('c1');
    expect(match.candidates[0]!.differences).toEqual([]);

    const exact = withCodes([entry('c1', { length: 100, width: 100 })], { c1: 'PU-1' });
    const near = matchCatalog(row({ length: 100.15, width: 100 }), catalogPackages(exact));
    const far = matchCatalog(row({ length: 100.25, width: 100 }), catalogPackages(exact));
    expect(near.status).toBe('exact');
    expect(far.status).toBe('conflict');
    expect(far.candidates[0]!.conflicts).toEqual(['dimensions']);
  });

  it('makes a rule conflict a safety conflict that cannot be chosen', () => {
    const state = withCodes([entry('c1', { stackable: false })], { c1: 'PU-1' });
    const match = matchCatalog(row({ stackable: true }), catalogPackages(state));
    expect(match.candidates[0]!.conflicts).toEqual(['safety']);
    expect(match.suggested).toBeNull();
    const decision: ImportDecision = { kind: 'existing', packageId: 'c1' };
    const preview = buildImportPreview({
      draft: draftOf(row({ stackable: true })),
      decisions: { 'row-1': decision },
      project: project([]),
      catalog: state,
      replace: false,
      keepSources: false,
      ids: stableIds(),
      checks,
    });
    expect(preview.rows[0]!.blocked).toEqual([IMPORT_TEXTS.differsExisting]);
    expect(preview.rows[0]!.cargo).toBeNull();
  });

  it('suggests nothing for two exact code matches nor for a similar name', () => {
    const twice = withCodes([entry('c1'), entry('c2')], { c1: 'PU-1', c2: 'PU-1' });
    const both = matchCatalog(row(), catalogPackages(twice));
    expect(both.status).toBe('exact');
    expect(both.suggested).toBeNull();

    const named = matchCatalog(row({ codes: [], name: 'Pump unit, blue' }), catalogPackages({ catalog: [entry('c1')] }));
    expect(named.status).toBe('ambiguous');
    expect(named.candidates.map((candidate) => candidate.basis)).toEqual(['name']);
    const preview = buildImportPreview({
      draft: draftOf(row({ codes: [], name: 'Pump unit, blue' })),
      decisions: {},
      project: project([]),
      catalog: { catalog: [entry('c1')] },
      replace: false,
      keepSources: false,
      ids: stableIds(),
      checks,
    });
    expect(preview.rows[0]!.decision).toEqual({ kind: 'unresolved' });
  });

  it.each([
    ['Pump unit', 'pump  UNIT', 1],
    ['Café crème', 'cafe creme', 1],
    ['Pump unit blue', 'Pump unit', 2 / 3],
    ['Pump', '', 0],
    // Words of one character do not count: no words left is no likeness.
    ['a b', 'a b c', 0],
  ])('scores %j against %j', (a, b, score) => {
    expect(nameSimilarity(a, b)).toBeCloseTo(score, 6);
  });
});

describe('readDraftFile', () => {
  it('converts units, keeps normal codes and warns in order', () => {
    const draft = readDraftFile(
      `\uFEFF${fileOf([
        fileItem({
          length: { value: 10, unit: 'in' },
          weight: { value: 1, unit: 'lb' },
          upright: null,
          codes: [
            { scheme: 'gtin', value: '4006381333931' },
            { scheme: 'sku', value: 'AB-1' },
          ],
          evidence: [{ field: 'length', kind: 'quote', page: 1, quote: '10 in' }],
        }),
      ])}`,
      'draft.json',
    );
    const item = draft.items[0]!;
    expect([item.length, item.weight]).toEqual([25.4, 0.454]);
    expect(item.statedUnits).toEqual({ length: 'in', mass: 'lb' });
    expect(item.warnings).toEqual([IMPORT_TEXTS.convertedUnits, IMPORT_TEXTS.draftUnverified, IMPORT_TEXTS.checkRules]);
    expect(item.sources[0]!.verified).toBe(false);
    expect(draft.origin).toBe('proposal');
  });

  it.each([
    ['a cylinder of 50 × 40', fileItem({ shape: 'cylinder', length: { value: 50, unit: 'cm' }, width: { value: 40, unit: 'cm' } })],
    ['a GTIN with a wrong check digit', fileItem({ codes: [{ scheme: 'gtin', value: '4006381333932' }] })],
    ['a GTIN written with spaces', fileItem({ codes: [{ scheme: 'gtin', value: '4006 3813 3393 1' }] })],
    ['a SKU in lower case', fileItem({ codes: [{ scheme: 'sku', value: 'ab-1' }] })],
    ['a bidi control in a name', fileItem({ name: 'Crate\u202E' })],
    ['a lone surrogate in a note', fileItem({ note: 'x\uD800' })],
    ['a control character in a name', fileItem({ name: 'Crate\u0007' })],
    ['an undeclared member', fileItem({ colour: 'red' })],
  ])('refuses %s', (_label, item) => {
    expect(() => readDraftFile(fileOf([item]), 'd.json')).toThrow(expect.objectContaining({ code: 'proposal_invalid' }));
  });

  it('tells size, JSON and reserved keys apart', () => {
    const code = (text: string) => {
      try {
        readDraftFile(text, 'd.json');
      } catch (error) {
        return [(error as DraftFileError).code, (error as DraftFileError).issues];
      }
      return null;
    };
    expect(code(`"${'x'.repeat(1_000_001)}"`)?.[0]).toBe('proposal_too_large');
    expect(code('{not json')?.[0]).toBe('proposal_not_json');
    expect(code(fileOf([fileItem()]).replace('"itemId"', '"__proto__":1,"itemId"'))).toEqual([
      'proposal_invalid',
      ['items.0.__proto__: reserved_key'],
    ]);
  });
});

describe('preview, approval and apply', () => {
  const catalog: CatalogState = { catalog: [] };
  const base = (p: Project, state: CatalogState) => importBase(p, state);

  async function approved(p: Project, state: CatalogState, draft: ImportDraft) {
    const preview = buildImportPreview({ draft, decisions: {}, project: p, catalog: state, replace: false, keepSources: true, ids: stableIds(), checks });
    return { preview, ...(await approveImport(draft, preview, await base(p, state))) };
  }

  function ports(state: { project: Project; catalog: CatalogState }): ImportApplyPorts & { commits: unknown[]; calculated: number } {
    const out = {
      commits: [] as unknown[],
      calculated: 0,
      read: () => state,
      commit: vi.fn(async (_id: string, patch: Pick<Project, 'cargo'>, update: { catalog: readonly CargoItem[] }) => {
        out.commits.push({ patch, update });
        state.project = { ...state.project, cargo: patch.cargo };
        return true;
      }),
      committed: () => state.project,
      calculate: () => {
        out.calculated += 1;
      },
    };
    return out;
  }

  it('builds new rows with sources in notes, new catalogue entries, totals, and applies them with a calculation', async () => {
    const p = project([box('old', 1)]);
    const draft = draftOf(
      row({ sources: [{ field: 'length', kind: 'quote', page: 2, quote: '120 cm', verified: true }] }),
      row({ key: 'row-2', codes: [], name: 'Spare parts', weight: null, quantity: 5 }),
    );
    const { preview, approval, previewKey } = await approved(p, catalog, draft);
    expect(preview.blocked).toEqual([]);
    expect(preview.rows[0]!.cargo).toMatchObject({ id: 'id-1', color: '#222222', note: 'length: list.pdf, p.2: «120 cm»' });
    expect(preview.catalogAdded.map((added) => added.name)).toEqual(['Pump unit']);
    expect(preview.totals).toEqual({ rows: 2, units: 7, unknownMassRows: 1, knownMassKg: 500 });

    const state = { project: p, catalog };
    const port = ports(state);
    const result = await applyImport(preview, draft, { approval, previewKey }, port, new AbortController().signal);
    expect(result).toMatchObject({ status: 'applied', calculated: true });
    expect(state.project.cargo.map((c) => c.id)).toEqual(['old', 'id-1', 'id-3']);
    expect(port.commits[0]).toMatchObject({ update: { catalogIdentity: { 'id-2': { productId: 'id-2', codes: [{ scheme: 'sku', value: 'PU-1' }] } } } });
    expect(port.calculated).toBe(1);
  });

  it('blocks a row without a quantity, and a new row without dimensions', () => {
    const preview = buildImportPreview({
      draft: draftOf(row({ quantity: null }), row({ key: 'row-2', codes: [], height: null })),
      decisions: {},
      project: project([]),
      catalog,
      replace: false,
      keepSources: false,
      ids: stableIds(),
      checks,
    });
    expect(preview.rows.map((r) => r.blocked)).toEqual([[IMPORT_TEXTS.enterQuantity], [IMPORT_TEXTS.fillRequired]]);
    expect(preview.blocked).toEqual([IMPORT_TEXTS.enterQuantity, IMPORT_TEXTS.fillRequired]);
  });

  it('invalidates the approval on an edit and refuses a changed catalogue as stale without a change', async () => {
    const p = project([]);
    const draft = draftOf(row());
    const { preview, approval, previewKey } = await approved(p, catalog, draft);
    const edited = draftOf(row({ quantity: 3 }));
    const reviewed = buildImportPreview({ draft: edited, decisions: {}, project: p, catalog, replace: false, keepSources: true, ids: stableIds(), checks });
    expect(await approvalValid(approval, previewKey, edited, reviewed, await base(p, catalog))).toBe(false);
    expect(await approvalValid(approval, previewKey, draft, preview, await base(p, catalog))).toBe(true);

    const state = { project: p, catalog: { catalog: [entry('saved-elsewhere')] } };
    const port = ports(state);
    expect(await applyImport(preview, draft, { approval, previewKey }, port, new AbortController().signal)).toEqual({ status: 'stale' });
    expect(port.commits).toEqual([]);

    const unapproved = await applyImport(reviewed, edited, { approval, previewKey }, ports({ project: p, catalog }), new AbortController().signal);
    expect(unapproved).toEqual({ status: 'unapproved' });
  });

  it('takes an existing entry as a copy with the draft quantity', () => {
    const state = withCodes([entry('c1', { note: 'fragile' })], { c1: 'PU-1' });
    const preview = buildImportPreview({
      draft: draftOf(row({ quantity: 4, note: 'from list' })),
      decisions: {},
      project: project([]),
      catalog: state,
      replace: true,
      keepSources: false,
      ids: stableIds(),
      checks,
    });
    expect(preview.rows[0]!.values).toBe('catalog');
    expect(preview.rows[0]!.cargo).toMatchObject({ id: 'id-1', quantity: 4, length: 80, width: 120, note: 'from list\nfragile' });
    expect(preview.catalogAdded).toEqual([]);
  });
});
