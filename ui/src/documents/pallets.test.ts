import { beforeAll, describe, expect, it, vi } from 'vitest';

// Each document embeds its fonts and is read back whole.
vi.setConfig({ testTimeout: 120_000 });
import type { PalletRecord, Plan, PlanningEngine, Project } from '../engine';
import { planningEngine } from '../engine/wasm.fixture';
import { defaultBranding } from '../shell';
import { ReportDocument } from './document';
import { bundledFontFetch, fakeRasterize, keepSaved, palletProject, readPdf, withUnknownTare, type ReadPage } from './documents.fixture';
import { NO_PALLETS, PALLET_INVALID, PLAN_NOT_CURRENT } from './errors';
import { exportPalletLabels, type DocumentExportOptions } from './labels';
import { renderPalletDiagram } from './pallet-diagram';

let engine: PlanningEngine;
const fetchFonts = bundledFontFetch();

beforeAll(async () => {
  engine = await planningEngine();
});

interface Saved {
  readonly pages: ReadPage[];
  readonly name: string;
  readonly bytes: Uint8Array;
}

async function labels(project: Project, plan: Plan | null, options: Partial<DocumentExportOptions> = {}): Promise<Saved> {
  const kept = keepSaved();
  await exportPalletLabels(project, plan, 'en', { checks: engine, fetch: fetchFonts, rasterize: fakeRasterize, save: kept.save, ...options });
  const saved = kept.last();
  return { bytes: saved.bytes, name: saved.name, pages: await readPdf(saved.bytes) };
}

const palletLine = (pages: ReadPage[], pallet: number) => {
  const page = pages.find((p) => p.lines.includes(`Pallet ${pallet}`))!;
  return page.lines[page.lines.indexOf(`Pallet ${pallet}`) + 2];
};

describe('the pallet labels document', () => {
  it('prints every pallet from its first page, with the footer line on every page', async () => {
    const { project, plan } = palletProject(engine, { reference: 'TV-2026-001' });
    const { bytes, name, pages } = await labels(project, plan);
    expect(new TextDecoder().decode(bytes.subarray(0, 5))).toBe('%PDF-');
    expect(name).toBe('TV-2026-001-pallet-labels.pdf');
    expect(pages[0]!.lines.slice(0, 2)).toEqual(['Pallet contents · pallet 1', 'Pallet 1']);
    expect(pages.some((p) => p.lines.includes('Pallet 2'))).toBe(true);
    pages.forEach((page, index) => {
      expect(page.lines.at(-1)).toMatch(new RegExp(`^Quillabrandt · TV-2026-001\\s*${index + 1} / ${pages.length}$`));
    });
    expect(pages[0]!.text).toContain('Cartons: 6 · pallet dimensions: 120 × 80 × 54.4 cm');
    expect(pages[0]!.text).toContain('Calculation limits: height 150 cm, gross mass 1,500 kg; empty pallet mass: 25 kg.');
    expect(pages[0]!.text).toContain('Offset from the deck center: X 0 / Y 0 cm. Deck center: 60 / 40 cm.');
    expect(pages.map((p) => p.text).join('\n')).toContain('Assembly step 6 · Carton · source unit a #12 → pallet 2');
  });

  it.each<[string, () => { project: Project; plan: Plan | null }, [string | RegExp, string | RegExp]]>([
    ['placed pallets', () => palletProject(engine), ['No number · Vehicle 1 · loading step 1', 'No number · Vehicle 1 · loading step 2']],
    [
      'a pallet left out of a small body',
      () => palletProject(engine, { equipment: { ...palletProject(engine).project.equipment, length: 130, width: 90, height: 100 } }),
      ['No number · Vehicle 1 · loading step 1', /^No number · Do not load: \S/],
    ],
    [
      'no plan',
      () => ({ project: palletProject(engine).project, plan: null }),
      ['No number · No position in the vehicle has been assigned yet.', 'No number · No position in the vehicle has been assigned yet.'],
    ],
  ])('prints the status of %s', async (_, make, expected) => {
    const { project, plan } = make();
    const { pages } = await labels(project, plan);
    const matcher = (line: string | RegExp) => (line instanceof RegExp ? expect.stringMatching(line) : line);
    expect([palletLine(pages, 1), palletLine(pages, 2)]).toEqual(expected.map(matcher));
  });

  it('prints "unknown" for an unknown tare, and no centre of gravity without one', async () => {
    const { project: known } = palletProject(engine);
    const project = withUnknownTare(known);
    expect(engine.validateProject(project)).toEqual([]);
    const { pages } = await labels(project, null);
    const text = pages[0]!.text;
    expect(text).toContain('empty pallet mass: unknown.');
    expect(text).toContain('Gross mass unknown; known portion: 72 kg');
    expect(text).toContain('The pallet center of gravity is unconfirmed: check the empty-pallet mass and every box mass.');
    expect(text).not.toContain('Calculated pallet center of gravity');
  });

  it('shows inches and pounds in an imperial project', async () => {
    const { project, plan } = palletProject(engine, { unitSystem: 'imperial' });
    const { pages } = await labels(project, plan);
    expect(pages[0]!.text).toContain('Cartons: 6 · pallet dimensions: 47.244 × 31.496 × 21.417 in');
    expect(pages[0]!.text).toContain('Gross mass: 213.848 lb');
  });

  it('puts the header and the title first with a profile, and keeps the text above 250 mm with its footer', async () => {
    const { project, plan } = palletProject(engine, { reference: 'R1' });
    const branding = { ...defaultBranding, companyName: 'Acme Logistics', footer: 'Acme Logistics · Riga' };
    const { pages } = await labels(project, plan, { branding });
    expect(pages[0]!.lines.slice(0, 3)).toEqual(['Acme Logistics', 'Pallet labels and contents', 'Fixture']);
    expect(pages[1]!.lines[0]).toBe('Pallet contents · pallet 1');
    const mmFromTop = (y: number) => 297 - (y * 25.4) / 72;
    for (const page of pages) {
      expect(page.lines.slice(-2)).toEqual(['Acme Logistics · Riga', expect.stringMatching(/^Quillabrandt · R1\s*\d+ \/ \d+$/)]);
      const body = page.items.filter((item) => mmFromTop(item.y) < 279);
      expect(Math.max(...body.map((item) => mmFromTop(item.y)))).toBeLessThanOrEqual(250);
    }
  });

  it('cuts the reference in the footer after 70 characters, never inside a surrogate pair', async () => {
    const reference = `${'R'.repeat(69)}😀tail`;
    const { project, plan } = palletProject(engine, { reference });
    const drawn = vi.spyOn(ReportDocument.prototype, 'text');
    const { pages, name } = await labels(project, plan);
    const footers = drawn.mock.calls.map((call) => call[1]).filter((text) => text.startsWith('Quillabrandt · '));
    drawn.mockRestore();
    expect(footers).toEqual(pages.map(() => `Quillabrandt · ${'R'.repeat(69)}😀`));
    expect(name).toBe(`${reference}-pallet-labels.pdf`);
  });

  it('is named after the product without a reference', async () => {
    const { project, plan } = palletProject(engine);
    expect((await labels(project, plan)).name).toBe('Quillabrandt-pallet-labels.pdf');
  });
});

describe('refusals', () => {
  const refused = async (project: Project, plan: Plan | null, checks: DocumentExportOptions['checks'], key: string) => {
    const save = vi.fn();
    const rasterize = vi.fn(fakeRasterize);
    await expect(exportPalletLabels(project, plan, 'en', { checks, fetch: fetchFonts, rasterize, save })).rejects.toMatchObject({ name: 'ReportError', key });
    expect(save).not.toHaveBeenCalled();
  };

  it('stops at a pallet that fails validation and saves nothing', async () => {
    const { project, plan } = palletProject(engine);
    const checks = { validateProject: () => [], verifyPlan: () => true, validatePalletRecord: (record: unknown) => (record as PalletRecord).number !== 2 };
    await refused(project, plan, checks, PALLET_INVALID);
  });

  it('refuses a project whose pallet record was changed, or a plan of other inputs', async () => {
    const { project, plan } = palletProject(engine);
    const row = project.cargo[0]!;
    const tampered = { ...project, cargo: [{ ...row, pallet: { ...row.pallet!, knownWeight: row.pallet!.knownWeight + 1 } }, ...project.cargo.slice(1)] };
    await refused(tampered, plan, engine, PLAN_NOT_CURRENT);
    await refused({ ...project, equipment: { ...project.equipment, length: 1300 } }, plan, engine, PLAN_NOT_CURRENT);
  });

  it('refuses a project without pallets', async () => {
    const { project } = palletProject(engine);
    const cargo = project.cargo.filter((row) => row.pallet === undefined);
    await refused({ ...project, cargo }, null, engine, NO_PALLETS);
  });
});

/** A small strict check of well-formed XML: balanced tags, quoted attributes, escaped text. */
function wellFormed(xml: string): boolean {
  const stack: string[] = [];
  const token = /<\/?([A-Za-z][\w:-]*)((?:\s+[\w:-]+="[^"<&]*(?:&(?:amp|lt|gt|quot|apos);[^"<&]*)*")*)\s*(\/?)>|([^<]+)/gy;
  let match: RegExpExecArray | null;
  let at = 0;
  while ((match = token.exec(xml)) !== null) {
    at = token.lastIndex;
    const [whole, name, , selfClosing, text] = match;
    if (text !== undefined) {
      if (/&(?!(?:amp|lt|gt|quot|apos);)/.test(text) || text.includes('>')) return false;
    } else if (whole.startsWith('</')) {
      if (stack.pop() !== name) return false;
    } else if (selfClosing !== '/') {
      stack.push(name!);
    }
  }
  return at === xml.length && stack.length === 0;
}

describe('renderPalletDiagram', () => {
  it('keeps a valid picture with a hostile colour and name', () => {
    const { project } = palletProject(engine);
    const pallet = project.cargo[0]!.pallet!;
    const hostile = '" onload="x()" <g> & \'';
    const items = pallet.items.map((item) => ({ ...item, cargo: { ...item.cargo, name: hostile, color: 'red"/><script>' } }));
    const record = { ...pallet, items };
    for (const view of ['top', 'side'] as const) {
      const svg = renderPalletDiagram(record, view, { validatePalletRecord: () => true });
      expect(wellFormed(svg), svg).toBe(true);
      expect(svg).not.toContain('<script');
      expect(svg).toContain('fill="#78a18a"');
      expect(svg).toContain('<title>&quot; onload=&quot;x()&quot; &lt;g&gt; &amp; &apos; #1</title>');
    }
  });

  it('draws the deck, the items in their colours and the step numbers at their size', () => {
    const { project } = palletProject(engine);
    const pallet = project.cargo[0]!.pallet!;
    const top = renderPalletDiagram(pallet, 'top', engine);
    // 120 × 80 deck: scale min(1160 / 120, 360 / 80) = 4.5, centred.
    expect(top).toContain('<rect x="330" y="20" width="540" height="360" fill="#cfa775"');
    expect(top.match(/fill="#e7a35d"/g)).toHaveLength(6);
    // Step numbers: min(23, 180 × 0.55, 180 / 1.8) = 23.
    expect(top.match(/font-size="23"/g)).toHaveLength(6);
    const side = renderPalletDiagram(pallet, 'side', engine);
    // Side: total height 54.4, scale min(9.667, 6.618) = 6.618; the deck band at the bottom.
    expect(side).toMatch(/<rect x="[\d.]+" y="[\d.]+" width="794.118" height="95.294" fill="#cfa775"/);
    expect(side).toContain('<text x="');
  });

  it('refuses a pallet that fails validation', () => {
    const { project } = palletProject(engine);
    const pallet = project.cargo[0]!.pallet!;
    expect(() => renderPalletDiagram({ ...pallet, knownWeight: 0 }, 'top', engine)).toThrow(PALLET_INVALID);
  });
});
