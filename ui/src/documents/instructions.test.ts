import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { PlanningEngine, Project } from '../engine';
import { box, fourBoxes, project } from '../engine/projects.fixture';
import { planningEngine } from '../engine/wasm.fixture';
import { bundledFontFetch, fakeRasterize, keepSaved, readPdf, type ReadPage } from './documents.fixture';
import { exportLoadingInstructions, type InstructionExportOptions } from './instructions';
import { planCode } from './instructions-plan';

vi.setConfig({ testTimeout: 180_000 });

let engine: PlanningEngine;
const fetchFonts = bundledFontFetch();
beforeAll(async () => {
  engine = await planningEngine();
});

async function instructions(subject: Project, options: Partial<InstructionExportOptions> = {}) {
  const kept = keepSaved();
  const svgs: string[] = [];
  const progress: [number, number][] = [];
  const plan = engine.packProject(subject);
  await exportLoadingInstructions(subject, plan, 'en', {
    checks: engine,
    fetch: fetchFonts,
    rasterize: (svg) => {
      svgs.push(svg);
      return fakeRasterize(svg);
    },
    onProgress: (done, total) => progress.push([done, total]),
    now: new Date(Date.UTC(2026, 2, 4, 9, 30)),
    save: kept.save,
    ...options,
  });
  const saved = kept.last();
  return { pages: await readPdf(saved.bytes), name: saved.name, svgs, progress, code: await planCode(subject, plan) };
}

const text = (pages: ReadPage[]) => pages.map((page) => page.text).join('\n');
const container20 = { ...fourBoxes.equipment, name: '20 ft container', length: 589, width: 235, height: 239, doorWidth: 234, doorHeight: 228 };

describe('the loader instructions', () => {
  it('name the plan on every page, number the stages and report progress in order', async () => {
    const subject = project([box('a', 14, 100, { name: 'Crate' })], { reference: 'INS-1', equipment: container20 });
    const { pages, name, progress, code } = await instructions(subject);
    expect(name).toBe('INS-1-loading-instructions.pdf');
    for (const [index, page] of pages.entries()) {
      expect(page.lines).toContain(`INS-1 · Plan ${code}`);
      expect(page.lines.at(-1)).toMatch(new RegExp(`^Quillabrandt · ${code}\\s*${index + 1} / ${pages.length}$`));
    }
    const stages = pages.flatMap((page) => page.lines.filter((line) => /^Vehicle 1 · stage \d+ of \d+$/.test(line)));
    expect(stages).toEqual(['Vehicle 1 · stage 1 of 3', 'Vehicle 1 · stage 2 of 3', 'Vehicle 1 · stage 3 of 3']);
    expect(progress).toEqual([[0, 3], [1, 3], [2, 3], [3, 3]]);
    const all = text(pages);
    expect(all).toContain('Placed 14 of 14 units · vehicles: 1 · stages: 3');
    expect(all).toContain('Step 1 · item 1 · unit 1 — Crate');
    expect(all).toContain('Steps 1–6 · loaded before this stage: 0 · remaining after it: 8');
    expect(all).toMatch(/On the floor/);
    expect(all).toMatch(/Supported by steps \d+/);
    expect(pages.at(-1)!.text).toContain('After loading');
  });

  it('draw a 20 ft container with 12 units per stage across the page instead of refusing it', async () => {
    const subject = project([box('a', 12, 100)], { equipment: container20 });
    const { svgs } = await instructions(subject, { unitsPerStage: 12 });
    const widths = svgs.map((svg) => svg.match(/^<svg [^>]*width="(\d+)"/)![1]);
    // Overview side by side (two 600-pixel views), the stage stacked at 1200 with twelve badges.
    expect(widths).toEqual(['600', '600', '1200', '1200']);
    expect(svgs[2]!.match(/font-size="24"/g)).toHaveLength(12);
  });

  it('keep the last unit of a stage from starting a page alone: the one before it goes along', async () => {
    // Nine noted units a stage in a 20 ft container: eight entries fit below the diagrams, the ninth does not.
    const subject = project([box('a', 9, 50, { name: 'Crate', note: 'Keep dry' })], { equipment: container20 });
    const { pages } = await instructions(subject, { unitsPerStage: 9 });
    const entries = pages.map((page) => page.lines.filter((line) => /^Step \d+ · item/.test(line))).filter((lines) => lines.length > 0);
    expect(entries.map((lines) => lines.length)).toEqual([7, 2]);
    expect(entries[1]).toEqual(['Step 8 · item 1 · unit 8 — Crate', 'Step 9 · item 1 · unit 9 — Crate']);
  });

  it('cut a long name, point to the names section and print the full name there', async () => {
    const long = `${'Long crate name '.repeat(5)}and more`;
    expect(Array.from(long)).toHaveLength(88);
    const subject = project([box('a', 2, 100, { name: long, note: 'Keep dry' })]);
    const { pages } = await instructions(subject);
    const all = text(pages).replace(/\n/g, ' ');
    expect(all).toContain(`— ${Array.from(long).slice(0, 84).join('')}…`);
    expect(all).toContain('Full name and notes: item 1 at the end of the instructions.');
    const names = pages.find((page) => page.lines.some((line) => line.startsWith('Full cargo names and notes')))!;
    expect(names.text.replace(/\n/g, ' ')).toContain(`Item 1 · ${long}`);
    expect(names.text).toContain('Keep dry');
  });

  it('print fixed headings in the second language only when it differs', async () => {
    const subject = project([box('a', 2)], { documentSecondaryLanguage: 'ru' });
    const two = text((await instructions(subject)).pages);
    expect(two).toMatch(/Loading instructions\nИнструкция по загрузке/);
    expect(two).toMatch(/Vehicle 1 · stage 1 of 1\nТранспорт 1 · этап 1 из 1/);
    const one = text((await instructions({ ...subject, documentSecondaryLanguage: 'en' })).pages);
    expect(one).not.toContain('Инструкция');
    expect(one).toContain('Vehicle 1 · stage 1 of 1');
  });

  it('group 501 units into compact stages without step numbers', async () => {
    const body = { ...fourBoxes.equipment, name: 'Trailer', length: 1360, width: 245, height: 270, doorWidth: 245, doorHeight: 270, payload: 100000 };
    const subject = project([box('a', 501, 40, { weight: 5 })], { equipment: body });
    const { pages, svgs } = await instructions(subject);
    expect(svgs.some((svg) => svg.includes('font-size="24"'))).toBe(false);
    const all = text(pages);
    expect(all).toContain('Repeated units in this stage are grouped into rows.');
    expect(all).toMatch(/Steps 1–\d+ · item 1 · units 1–\d+ · \d+ units — Box a/);
    expect(all).toMatch(/X 0 \/ Y 0 → 200 \/ Z 0 cm · 40 × 40 × 40 cm · 5 kg/);
  });

  it('save nothing when the plan is not current', async () => {
    const save = vi.fn();
    const plan = engine.packProject(fourBoxes);
    await expect(
      exportLoadingInstructions({ ...fourBoxes, name: 'Changed', cargo: [box('a', 3)] }, plan, 'en', { checks: engine, fetch: fetchFonts, save }),
    ).rejects.toThrow('Сначала рассчитайте текущий план загрузки.');
    expect(save).not.toHaveBeenCalled();
  });
});
