// Shared pieces of the document tests: the bundled fonts read from the build
// cache, a stand-in rasteriser, pallets made by the real engine, and the
// document read back with pdfjs-dist.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { getDocument } from 'pdfjs-dist/legacy/build/pdf.mjs';
import type { CargoItem, PlanningEngine, Plan, Project } from '../engine';
import { box, project } from '../engine/projects.fixture';
import type { FontFetch } from './fonts';
import type { SavePdf } from './labels';

const uiRoot = path.resolve(__dirname, '../..');
const fontDir = path.join(uiRoot, 'node_modules/.cache/quillabrandt-bundled/fonts');

function ensureFonts(): void {
  if (existsSync(path.join(fontDir, 'ReportChinese.ttf'))) return;
  execFileSync(process.execPath, [path.join(uiRoot, 'tools/assets/build.mjs')], { stdio: 'ignore' });
}

/** Serves /fonts/… from the bundled files, counting the requests per path. */
export function bundledFontFetch(requests: string[] = []): FontFetch {
  ensureFonts();
  return async (file) => {
    requests.push(file);
    return new Response(readFileSync(path.join(fontDir, path.basename(file))));
  };
}

// A 2 × 1 PNG: what the rasteriser gives in these tests.
export const TINY_PNG =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAEUlEQVR4nGP4z8DwHwQZGBgAJvgE/MXS5ZoAAAAASUVORK5CYII=';

export const fakeRasterize = async (svg: string): Promise<string> => {
  if (!svg.startsWith('<svg')) throw new Error('not an SVG');
  return TINY_PNG;
};

export interface ReadPage {
  readonly lines: readonly string[];
  readonly text: string;
  /** Base font names of the text drawn on the page. */
  readonly fonts: ReadonlySet<string>;
  /** Font sizes in points by text item. */
  readonly items: readonly { readonly text: string; readonly size: number; readonly x: number; readonly y: number }[];
}

export async function readPdf(bytes: Uint8Array): Promise<ReadPage[]> {
  const document = await getDocument({ data: bytes.slice(), fontExtraProperties: true, useSystemFonts: false, isEvalSupported: false }).promise;
  const pages: ReadPage[] = [];
  for (let number = 1; number <= document.numPages; number++) {
    const page = await document.getPage(number);
    const content = await page.getTextContent();
    await page.getOperatorList();
    const fonts = new Set<string>();
    const items: { text: string; size: number; x: number; y: number }[] = [];
    for (const item of content.items) {
      if (!('str' in item)) continue;
      items.push({ text: item.str, size: Math.hypot(item.transform[0], item.transform[1]), x: item.transform[4], y: item.transform[5] });
      const font = page.commonObjs.has(item.fontName) ? (page.commonObjs.get(item.fontName) as { name?: string }) : undefined;
      if (font?.name) fonts.add(font.name.replace(/^[A-Z]{6}\+/, ''));
    }
    const lines: string[] = [];
    let line = '';
    let lastY: number | null = null;
    for (const item of items) {
      if (lastY !== null && Math.abs(item.y - lastY) > 0.5) {
        lines.push(line);
        line = '';
      }
      line += item.text;
      lastY = item.y;
    }
    if (line !== '') lines.push(line);
    pages.push({ lines, text: lines.join('\n'), fonts, items });
  }
  await document.destroy();
  return pages;
}

/** Twelve cartons on two pallets (numbers 1 and 2, EUR unless `preset` says), packed into the project's body. */
export function palletProject(
  engine: PlanningEngine,
  extra: Partial<Project> = {},
  carton: Partial<CargoItem> = {},
  preset = 0,
): { project: Project; plan: Plan } {
  const spec = engine.palletPresets()[preset]!.spec;
  const cartons = project([box('a', 12, 40, { stackable: false, weight: 12, name: 'Carton', ...carton })], {
    equipment: { ...project([]).equipment, length: 1360, width: 245, height: 270, payload: 24000 },
    ...extra,
  });
  const random = Uint8Array.from({ length: 16 * 12 }, (_, i) => i);
  const result = engine.palletize(cartons, { selectedCargoIds: ['a'], spec }, random, 'en');
  const palletized: Project = { ...cartons, cargo: result.cargo };
  return { project: palletized, plan: engine.packProject(palletized) };
}

/** The project's pallets with their tare forgotten: no gross mass and no centre of gravity. */
export function withUnknownTare(project: Project): Project {
  const cargo = project.cargo.map((row): CargoItem => {
    const pallet = row.pallet;
    if (!pallet || pallet.spec.tareWeight === null) return row;
    const { massCenter: _, ...rest } = row;
    return {
      ...rest,
      weight: null,
      pallet: { ...pallet, spec: { ...pallet.spec, tareWeight: null }, knownWeight: pallet.knownWeight - pallet.spec.tareWeight, weight: null, massCenter: null },
    };
  });
  return { ...project, cargo };
}

/** A save port that keeps the finished document's bytes, file name and page count instead of saving. */
export function keepSaved(): { save: SavePdf; last: () => { bytes: Uint8Array; name: string; pages: number } } {
  const kept: { bytes: Uint8Array; name: string; pages: number }[] = [];
  const save: SavePdf = async (document, name) => {
    kept.push({ bytes: await document.save(), name, pages: document.pageCount });
    return { status: 'saved', displayName: name };
  };
  return {
    save,
    last: () => {
      const entry = kept.at(-1);
      if (!entry) throw new Error('nothing was saved');
      return entry;
    },
  };
}
