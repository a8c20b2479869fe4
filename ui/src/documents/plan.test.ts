import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { Plan, PlanningEngine, Project } from '../engine';
import { box, fourBoxes, project } from '../engine/projects.fixture';
import { planningEngine } from '../engine/wasm.fixture';
import { createReportDocument } from './document';
import { bundledFontFetch, fakeRasterize, keepSaved, palletProject, readPdf, type ReadPage } from './documents.fixture';
import { exportPDF, handlingNotes, type PlanExportOptions } from './plan';

vi.setConfig({ testTimeout: 120_000 });

let engine: PlanningEngine;
const fetchFonts = bundledFontFetch();

beforeAll(async () => {
  engine = await planningEngine();
});

interface Saved {
  readonly pages: ReadPage[];
  readonly name: string;
  readonly svgs: string[];
}

async function loadingPlan(subject: Project, plan: Plan = engine.packProject(subject), options: Partial<PlanExportOptions> = {}): Promise<Saved> {
  const kept = keepSaved();
  const svgs: string[] = [];
  await exportPDF(subject, plan, 'en', {
    checks: engine,
    fetch: fetchFonts,
    rasterize: (svg) => {
      svgs.push(svg);
      return fakeRasterize(svg);
    },
    today: new Date(Date.UTC(2026, 2, 4)),
    save: kept.save,
    ...options,
  });
  const saved = kept.last();
  return { pages: await readPdf(saved.bytes), name: saved.name, svgs };
}

const allText = (pages: ReadPage[]) => pages.map((p) => p.text).join('\n');
const firstPageWith = (pages: ReadPage[], line: string) => pages.findIndex((p) => p.lines.some((l) => l.startsWith(line)));

describe('the loading plan', () => {
  it('without a reference: "No number", the product alone in the footer and in the file name, and no appendix pages', async () => {
    const { pages, name } = await loadingPlan(fourBoxes);
    expect(name).toBe('Quillabrandt-loading-plan.pdf');
    expect(pages[0]!.lines.slice(0, 3)).toEqual(['Quillabrandt / Loading plan', 'Fixture', 'No number · March 4, 2026']);
    pages.forEach((page, index) => expect(page.lines.at(-1)).toMatch(new RegExp(`^Quillabrandt ·\\s*${index + 1} / ${pages.length}$`)));
    // Title and chapter, the loading order, the quality page.
    expect(pages).toHaveLength(3);
    expect(pages[2]!.lines[0]).toBe('Quality and loading conditions');
    expect(pages[1]!.lines[0]).toBe('Loading order · vehicle 1');
    expect(pages[0]!.text).toContain('Item 1 · Box a — 4 pcs · 100 × 100 × 100 cm · 10 kg/unit');
  });

  it('lists each vehicle with "№" when the project has containers, and gives an empty vehicle its chapter', async () => {
    const body = fourBoxes.equipment;
    const subject = project([box('a', 2)], { equipment: { ...body, count: 2 }, containers: [body, { ...body, name: 'Spare body' }] });
    const plan = engine.packProject(subject);
    const empty = [0, 1].find((vehicle) => !plan.placements.some((p) => p.container === vehicle));
    expect(empty).toBeDefined();
    const { pages, svgs } = await loadingPlan(subject, plan);
    expect(pages[0]!.text).toMatch(/^№ 1 Body \/ № 2 Spare body\s*\|\s*2\/2 places\s*\|\s*2 m³$/m);
    const chapter = pages.find((p) => p.lines.includes(`Transport ${empty! + 1} · ${empty === 0 ? 'Body' : 'Spare body'}`))!;
    expect(chapter.text).toContain('0 units · 0 m³ · fill 0% · 0 kg');
    const order = pages.find((p) => p.lines[0] === `Loading order · vehicle ${empty! + 1}`)!;
    expect(order.lines.filter((line) => /^\d+\. Item/.test(line))).toEqual([]);
    expect(svgs).toHaveLength(2);
    expect(svgs[empty!]!.match(/<polygon/g)).toHaveLength(1);
  });

  it('shows inches and pounds in an imperial project', async () => {
    const { pages } = await loadingPlan({ ...fourBoxes, unitSystem: 'imperial' });
    const text = allText(pages).replace(/\s+/g, ' ');
    expect(text).toContain('Item 1 · Box a — 4 pcs · 39.37 × 39.37 × 39.37 in · 22.046 lb/unit');
    expect(text).toContain('4 units · 141.259 ft³ · fill 25% · 88.2 lb');
    expect(text).toContain('Wall clearance 0 in, ceiling clearance 0 in, door reserve 0 in; lifting reserve 0 in.');
    expect(text).not.toMatch(/\b(cm|kg)\b/);
  });

  it('adds the appendices in their fixed order: pallets, axle loads, container balance, external codes', async () => {
    const base = palletProject(engine).project;
    const equipment = { ...base.equipment, axles: engine.defaultAxleModel('rigid', base.equipment.length), containerBalance: engine.defaultBalanceProfile('custom') };
    const withBodies: Project = { ...base, reference: 'APX-1', equipment };
    const plan = engine.packProject(withBodies);
    const [first, second] = plan.placements;
    const securing = { ...engine.newSecuringData(), cases: [{ ...engine.newSecuringCase(first!.unitId), name: 'Front pallet' }] };
    const subject: Project = {
      ...withBodies,
      securing,
      unitIdentifiers: {
        version: 1,
        bindings: [
          { unitId: first!.unitId, kind: 'barcode', value: 'PAL-0001' },
          { unitId: second!.unitId, kind: 'barcode', value: 'PAL-0001' },
        ],
      },
    };
    expect(engine.validateProject(subject)).toEqual([]);
    const { pages } = await loadingPlan(subject, plan);
    const order = [
      'Pallet contents · pallet 1',
      'Axle load calculation · vehicle 1',
      'Cargo balance in the container · Vehicle 1',
      'Securing reference calculation · Front pallet',
      'External unit codes',
    ].map(
      (heading) => firstPageWith(pages, heading),
    );
    expect(order.every((index) => index > 0)).toBe(true);
    expect([...order].sort((a, b) => a - b)).toEqual(order);
    const securingPage = pages[order[3]!]!.text;
    expect(securingPage).toContain(`Unit: ${first!.unitId}; vehicle in the plan: 1.`);
    expect(securingPage).toContain('The strap count is undetermined.');
    const codes = pages[order[4]!]!.text;
    expect(codes).toContain('Barcode: PAL-0001');
    expect(codes.match(/Duplicate code\. Automatic unit selection is unavailable\./g)).toHaveLength(2);
    expect(allText(pages)).toContain('Selected profile: Custom balance profile');
    expect(allText(pages)).toContain('Profile source: No source specified');
  });

  it('gives a securing record that fails validation its single page', async () => {
    // The engine refuses such a project elsewhere too; the check is asked through the port here.
    const securing = { ...engine.newSecuringData(), cases: [engine.newSecuringCase('a:1')] };
    const refusing = new Proxy(engine, {
      get: (target, key, receiver) => {
        if (key === 'isValidSecuringData') return () => false;
        const value = Reflect.get(target, key, receiver);
        return typeof value === 'function' ? value.bind(target) : value;
      },
    });
    const subject = { ...fourBoxes, securing };
    const { pages } = await loadingPlan(subject, engine.packProject(fourBoxes), { checks: refusing });
    expect(pages.at(-1)!.lines.slice(0, 2)).toEqual(['Securing reference calculation', 'The strap count is undetermined.']);
    expect(pages).toHaveLength(4);
  });

  it('ends without saving when a diagram cannot be drawn', async () => {
    const save = vi.fn();
    const failure = new Error('no canvas');
    await expect(
      exportPDF(fourBoxes, engine.packProject(fourBoxes), 'en', { checks: engine, fetch: fetchFonts, rasterize: () => Promise.reject(failure), save }),
    ).rejects.toBe(failure);
    expect(save).not.toHaveBeenCalled();
  });
});

describe('handling notes', () => {
  it('are printed in their fixed order', async () => {
    const document = await createReportDocument(project([]), 'en', '', { fetch: fetchFonts });
    const row = box('r', 1, 60, {
      shape: 'cylinder',
      cylinderKind: 'roll',
      height: 120,
      stackable: false,
      floorOnly: true,
      maxTopLoad: 50,
      unloadOrder: 2,
    });
    const unit = { unitId: 'r:1', cargoId: 'r', instance: 1, container: 0, x: 0, y: 0, z: 0, length: 120, width: 60, height: 60, step: 1, cylinderAxis: 'x' as const };
    expect(handlingNotes(document, row, unit, true)).toEqual([
      'rotation in three planes',
      'do not place cargo on top',
      'floor only',
      'Roll · axis X',
      'top load ≤ 50 kg',
      'unloading: group 2',
      'item secured',
    ]);
    expect(handlingNotes(document, box('b', 1), { ...unit, cylinderAxis: undefined } as never, false)).toEqual(['horizontal-only rotation']);
  });
});
