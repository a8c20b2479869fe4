// The loader instructions: the warehouse document of a re-checked plan. A
// checklist, then per vehicle an overview and its stages (diagrams with the
// current units in colour and a tick list), names and notes, unplaced units,
// loading conditions, the closing checklist and the appendices. Every page
// names the plan by its code.
import type { PDFPage } from 'pdf-lib';
import { containerAt, type Locale, type Placement, type Project, type Plan } from '../engine';
import type { TranslateParams, Translator } from '../i18n/worker';
import { appendAxleLoadsSection, appendContainerBalanceSection, appendExternalCodesSection, appendSecuringSection } from './appendices';
import { drawBrandingHeader, drawPageFooters } from './branding';
import { documentFileName, profileText, vehicleNames, type BuiltDocument, type DocumentBuildOptions } from './build';
import { createReportDocument, type ReportDocument } from './document';
import { BOTTOM, BOTTOM_WITH_FOOTER, BRANDING_TOP, FLOW_TOP, MARGIN_LEFT, TEXT_RIGHT, TEXT_WIDTH } from './geometry';
import {
  buildLoadingInstructionPlan,
  planCode,
  type InstructionChecks,
  type InstructionStage,
  type InstructionUnit,
  type InstructionVehicle,
  type LoadingInstructionPlan,
  type UnitRow,
} from './instructions-plan';
import { FIXED_HEADINGS, HEADINGS, INSTRUCTIONS as I } from './instructions-texts';
import { badgesFit, renderLoadingDiagram, type LoadingView } from './loading-diagram';
import { appendPalletReport } from './pallets';
import { engineText, modeLine } from './plan-document';

export interface InstructionBuildOptions extends DocumentBuildOptions {
  readonly checks: InstructionChecks;
  /** Called with (0, stages) at the start and after every stage. */
  readonly onProgress?: ((done: number, total: number) => void) | undefined;
  /** Whether to let the page paint between stages (not needed off the page's thread); yes by default. */
  readonly yieldBetweenStages?: boolean | undefined;
  /** Units per stage, 1 to 12; without it large projects get compact stages. */
  readonly unitsPerStage?: number | undefined;
  /** Now, for the title block. */
  readonly now?: Date | undefined;
}

const LINE_FACTOR = 1.3;
const HEADER_COLOR = '#788973';
const TITLE_COLOR = '#627859';
const MUTED = '#65795e';
const WARNING = '#986320';
const BOLD_TEXT = '#294333';
const ENTRY_TEXT = '#596e53';
const NAME_LIMIT = 85;
const HEADER_LIMIT = 110;
/** Baseline below the top of a line: the flow's y is where the next line starts, whatever its size. */
const ascent = (size: number) => size * 0.352778 * 0.85;
const FOOTER = { ruleY: 282, ruleColor: '#dfe7da', size: 7, color: '#7b8c74' } as const;

/**
 * A fixed heading in the document language and, when the second language
 * says it differently, in that language on a second line. Other texts are
 * translated into the document language only.
 */
export function twoLanguageHeading(source: string, params: TranslateParams | undefined, primary: Translator, secondary?: Translator): string {
  const first = primary(source, params);
  if (!secondary || !FIXED_HEADINGS.has(source)) return first;
  const second = secondary(source, params);
  return second === first ? first : `${first}\n${second}`;
}

/** The first `limit` characters, the last of them "…" when the text is longer; never inside a surrogate pair. */
export function cutText(text: string, limit: number): string {
  const characters = Array.from(text);
  return characters.length <= limit ? text : `${characters.slice(0, limit - 1).join('')}…`;
}

/** Steps as ranges: consecutive steps joined by "–", ranges by ", ". */
export function stepRanges(steps: readonly number[]): string {
  const sorted = [...new Set(steps)].sort((a, b) => a - b);
  const ranges: string[] = [];
  for (let at = 0; at < sorted.length; ) {
    let end = at;
    while (end + 1 < sorted.length && sorted[end + 1] === sorted[end]! + 1) end++;
    ranges.push(end === at ? String(sorted[at]) : `${sorted[at]}–${sorted[end]}`);
    at = end + 1;
  }
  return ranges.join(', ');
}

/** "L → +X; W → +Y; H → +Z" for the placement's orientation code. */
export function originalAxes(orientationCode: string | undefined): string {
  const [axes = 'xyz', given] = (orientationCode ?? 'xyz:+++').split(':');
  const signs = given ?? (['yxz', 'xzy', 'zyx'].includes(axes) ? '-++' : '+++');
  return ['L', 'W', 'H'].map((letter, index) => `${letter} → ${signs[index] ?? '+'}${(axes[index] ?? '').toUpperCase()}`).join('; ');
}

/** The pages as the instructions write them: sections, kept blocks and the title repeated after a break. */
class InstructionFlow {
  y: number;
  title = '';
  pageNumber = 0;
  private page: PDFPage;

  constructor(
    private readonly document: ReportDocument,
    readonly bottom: number,
    start: number,
  ) {
    this.page = document.pages().at(-1) ?? document.addPage();
    this.y = start;
  }

  current(): PDFPage {
    return this.page;
  }

  /** A page that opens a section: no title on it, the title kept for the breaks that follow. */
  open(title: string): void {
    this.page = this.document.addPage();
    this.pageNumber++;
    this.y = FLOW_TOP;
    this.title = title;
  }

  /** A break: the section's title at the top of the new page. */
  private breakPage(): void {
    this.page = this.document.addPage();
    this.pageNumber++;
    this.y = FLOW_TOP;
    if (this.title === '') return;
    const lines = this.document.wrap(this.title, 9, TEXT_WIDTH, true);
    lines.forEach((line, index) => {
      this.document.text(this.page, line, MARGIN_LEFT, this.y + ascent(9), { size: 9, bold: true, color: TITLE_COLOR });
      if (index < lines.length - 1) this.y += this.document.lineHeight(9);
    });
    this.y += 6;
  }

  ensure(height: number): void {
    if (this.y + height > this.bottom) this.breakPage();
  }

  paragraph(text: string, size = 9, bold = false, color = BOLD_TEXT, indent = 0, gap = 2): void {
    const step = this.document.lineHeight(size);
    for (const line of this.document.wrap(text, size, TEXT_WIDTH - indent, bold)) {
      if (this.y + step > this.bottom) this.breakPage();
      this.document.text(this.page, line, MARGIN_LEFT + indent, this.y + ascent(size), { size, bold, color });
      this.y += step;
    }
    this.y += gap;
  }

  heading(text: string): void {
    this.ensure(17);
    this.paragraph(text, 14, true);
  }

  checklist(text: string): void {
    const lines = this.document.wrap(text, 10, TEXT_WIDTH - 8);
    const step = this.document.lineHeight(10);
    this.ensure(lines.length * step);
    this.document.rect(this.page, MARGIN_LEFT, this.y + ascent(10) - 3, 3.5, 3.5, { color: '#74876b', width: 0.3 });
    for (const line of lines) {
      this.document.text(this.page, line, MARGIN_LEFT + 8, this.y + ascent(10), { size: 10, color: BOLD_TEXT });
      this.y += step;
    }
    this.y += 3;
  }
}

interface Context {
  readonly document: ReportDocument;
  readonly flow: InstructionFlow;
  readonly stagePlan: LoadingInstructionPlan;
  readonly checks: InstructionChecks;
  readonly h: (source: string, params?: TranslateParams) => string;
  readonly t: Translator;
  readonly pointerRows: ReadonlySet<string>;
}

const VIEWS: readonly [LoadingView, string, string][] = [
  ['top', HEADINGS.topView, ' · X/Y'],
  ['side', HEADINGS.sideView, ' · X/Z'],
];

/** Both views of a vehicle: side by side in two columns, or one below the other across the page. */
async function drawDiagrams(
  context: Context,
  vehicle: InstructionVehicle,
  placements: readonly Placement[],
  highlight: readonly Placement[],
  compact: boolean,
): Promise<void> {
  const { document, flow, h } = context;
  const body = vehicle.equipment;
  const numbered = compact ? [] : highlight.map((unit) => unit.step);
  // A stage with more badges than the narrow canvas holds is drawn wide instead of refused.
  const sideBySide = (compact || body.length / Math.max(body.width, body.height) < 3) && badgesFit(numbered, 600);
  const canvasWidth = sideBySide ? 600 : 1200;
  const column = sideBySide ? 86 : TEXT_WIDTH;
  const titleStep = document.lineHeight(8);
  const labelStep = document.lineHeight(7);
  const closedEnd = document.wrap(h(HEADINGS.closedEnd), 7, column / 2 - 4);
  const doors = document.wrap(h(HEADINGS.doors), 7, column / 2 - 4);
  const blocks = VIEWS.map(([view, label, axes]) => {
    const extent = view === 'top' ? body.width : body.height;
    const canvasHeight = Math.max(180, Math.min(700, Math.ceil(142 + ((canvasWidth - 128) * extent) / body.length)));
    const titles = h(label)
      .split('\n')
      .flatMap((line) => document.wrap(`${line}${axes}`, 8, column, true));
    const printed = (column * canvasHeight) / canvasWidth;
    const height = titles.length * titleStep + 1.5 + printed + Math.max(closedEnd.length, doors.length) * labelStep + 4;
    return { view, canvasHeight, titles, printed, height };
  });
  const highlightIds = highlight.map((unit) => unit.unitId);
  const draw = async (block: (typeof blocks)[number], x: number, top: number) => {
    const svg = renderLoadingDiagram(context.stagePlan.project, placements, vehicle.index, {
      view: block.view,
      width: canvasWidth,
      height: block.canvasHeight,
      highlightUnitIds: highlightIds,
      showStepNumbers: compact || highlightIds.length === 0 ? false : undefined,
    });
    const page = flow.current();
    let y = top;
    for (const line of block.titles) {
      document.text(page, line, x, y + ascent(8), { size: 8, bold: true, color: TITLE_COLOR });
      y += titleStep;
    }
    const imageTop = y + 1;
    await document.diagram(page, svg, x, imageTop, column, block.printed);
    let labelY = imageTop + block.printed + labelStep;
    closedEnd.forEach((line, index) => document.text(page, line, x, labelY + index * labelStep, { size: 7, color: '#6e8066' }));
    doors.forEach((line, index) => document.text(page, line, x + column, labelY + index * labelStep, { size: 7, color: '#6e8066', align: 'right' }));
    labelY += Math.max(closedEnd.length, doors.length) * labelStep;
    return labelY + 3;
  };
  if (sideBySide) {
    flow.ensure(Math.max(...blocks.map((block) => block.height)));
    const top = flow.y;
    const ends = [await draw(blocks[0]!, MARGIN_LEFT, top), await draw(blocks[1]!, MARGIN_LEFT + column + 6, top)];
    flow.y = Math.max(...ends);
  } else {
    for (const block of blocks) {
      flow.ensure(block.height);
      flow.y = await draw(block, MARGIN_LEFT, flow.y);
    }
  }
}

interface EntryLine {
  readonly text: string;
  readonly size: number;
  readonly bold: boolean;
}

function entryLines(context: Context, units: readonly InstructionUnit[], row: UnitRow | null, compact: boolean, pointerPrinted: Set<string>): EntryLine[] {
  const { document, h, t, checks } = context;
  const n = (value: number) => document.units.number(value, 'length', 1);
  const first = units[0]!;
  const last = units.at(-1)!;
  const cargo = first.cargo;
  const p = first.placement;
  const heading =
    units.length === 1
      ? h(HEADINGS.unitEntry, { p0: p.step, p1: first.cargoPosition, p2: p.instance })
      : h(HEADINGS.rowEntry, {
          p0: p.step,
          p1: last.placement.step,
          p2: first.cargoPosition,
          p3: p.instance,
          p4: last.placement.instance,
          p5: units.length,
        });
  const lines: EntryLine[] = [{ text: `${heading} — ${cutText(cargo.name, NAME_LIMIT)}`, size: compact ? 8 : 10, bold: true }];
  const along = (axis: 'x' | 'y', value: number, end: number) => (row && row.axis === axis && units.length > 1 ? `${n(value)} → ${n(end)}` : n(value));
  lines.push({
    text: document.units.text(I.position, {
      p0: along('x', p.x, last.placement.x),
      p1: along('y', p.y, last.placement.y),
      p2: n(p.z),
      p3: n(p.length),
      p4: n(p.width),
      p5: n(p.height),
      p6: cargo.weight === null ? h(HEADINGS.weightUnknown) : document.units.text(I.kilograms, { p0: document.units.number(cargo.weight, 'mass', 1) }),
    }),
    size: 8,
    bold: false,
  });
  const supports = units.flatMap((unit) => unit.supportSteps);
  const notes = [
    supports.length === 0
      ? h(HEADINGS.floor)
      : h(HEADINGS.supported, { p0: units.length > 1 ? stepRanges(supports) : [...new Set(supports)].sort((a, b) => a - b).join(', ') }),
  ];
  if (cargo.shape === 'cylinder') notes.push(t(I.cylinderAxis, { p0: (p.cylinderAxis ?? 'z').toUpperCase() }));
  if (cargo.floorOnly) notes.push(h(HEADINGS.floorOnly));
  if (!cargo.stackable) notes.push(h(HEADINGS.notStackable));
  if (cargo.maxTopLoad != null) notes.push(document.units.text(I.topLoad, { p0: document.units.number(cargo.maxTopLoad, 'mass', 1) }));
  if (first.pinned) notes.push(t(I.pinned));
  if (cargo.unloadOrder !== undefined) notes.push(t(I.unloading, { p0: cargo.unloadOrder }));
  lines.push({ text: notes.join(' · '), size: 8, bold: false });
  if (cargo.massCenter) {
    const centre = checks.placedMassCenter(cargo, p);
    lines.push({
      text: document.units.text(I.axes, { p0: originalAxes(p.orientationCode), p1: n(centre.x), p2: n(centre.y), p3: n(centre.z) }),
      size: 8,
      bold: false,
    });
  }
  if (context.pointerRows.has(cargo.id) && !(compact && pointerPrinted.has(cargo.id))) {
    lines.push({ text: t(I.pointer, { p0: first.cargoPosition }), size: 8, bold: false });
    if (compact) pointerPrinted.add(cargo.id);
  }
  return lines;
}

async function stagePages(context: Context, vehicle: InstructionVehicle, stage: InstructionStage): Promise<void> {
  const { document, flow, h, t } = context;
  const heading = h(HEADINGS.stage, { p0: vehicle.index + 1, p1: stage.number, p2: vehicle.stages.length });
  flow.open(heading);
  flow.paragraph(heading, 15, true);
  flow.paragraph(t(I.stageSteps, { p0: stage.fromStep, p1: stage.toStep, p2: stage.previous.length, p3: stage.remainingCount }), 9);
  flow.paragraph(t(stage.compact ? I.compactNote : I.stageNote), 8, false, '#667e5d');
  const current = stage.current.map((unit) => unit.placement);
  await drawDiagrams(context, vehicle, [...stage.previous, ...current], current, stage.compact);

  const order = h(HEADINGS.order).split('\n');
  const loaded = h(HEADINGS.loaded).split('\n');
  const captionStep = document.lineHeight(8);
  flow.ensure(Math.max(order.length, loaded.length) * captionStep + 6);
  for (let index = 0; index < Math.max(order.length, loaded.length); index++) {
    const style = { size: 8, bold: true, color: MUTED } as const;
    if (order[index]) document.text(flow.current(), order[index]!, MARGIN_LEFT, flow.y + ascent(8), style);
    if (loaded[index]) document.text(flow.current(), loaded[index]!, TEXT_RIGHT, flow.y + ascent(8), { ...style, align: 'right' });
    flow.y += captionStep;
  }
  flow.y += 4;

  const entries = stage.compact ? stage.groups.map((row) => ({ units: row.units, row })) : stage.current.map((unit) => ({ units: [unit], row: null }));
  const wrapWidth = stage.compact ? 170 : TEXT_WIDTH;
  let pointerPage = -1;
  let pointerPrinted = new Set<string>();
  const heightOf = (entry: (typeof entries)[number]) => {
    const wrapped = entryLines(context, entry.units, entry.row, stage.compact, new Set(pointerPrinted)).flatMap((line) =>
      document.wrap(line.text, line.size, wrapWidth, line.bold).map((text) => ({ ...line, text })),
    );
    return 3 + wrapped.reduce((sum, line) => sum + document.lineHeight(line.size) + 0.5, 0);
  };
  for (const [index, entry] of entries.entries()) {
    const height = heightOf(entry);
    // The stage's last entry never starts a page alone: the one before it goes along when both fit a page.
    const last = index === entries.length - 2 ? entries[index + 1] : undefined;
    const together = last === undefined ? height : height + 2.5 + heightOf(last);
    flow.ensure(together <= flow.bottom - FLOW_TOP - 12 ? together : height);
    if (flow.pageNumber !== pointerPage) {
      pointerPage = flow.pageNumber;
      pointerPrinted = new Set();
    }
    // The pointer of a compact row is printed once per cargo row and page: decided now that the page is known.
    const lines = entryLines(context, entry.units, entry.row, stage.compact, pointerPrinted).flatMap((line) =>
      document.wrap(line.text, line.size, wrapWidth, line.bold).map((text) => ({ ...line, text })),
    );
    const page = flow.current();
    const baseline = flow.y + ascent(lines[0]!.size);
    document.line(page, MARGIN_LEFT, baseline - 4.2, TEXT_RIGHT, baseline - 4.2, { color: '#e2e9dd' });
    document.rect(page, 190, baseline - 3, 4, 4, { color: '#55734c', width: 0.3 });
    for (const line of lines) {
      document.text(page, line.text, MARGIN_LEFT, flow.y + ascent(line.size), { size: line.size, bold: line.bold, color: line.bold ? BOLD_TEXT : ENTRY_TEXT });
      flow.y += document.lineHeight(line.size) + 0.5;
    }
    flow.y += 2.5;
  }
}

const yieldToPage = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The header line at the top of a page: cut to 110 characters, then until it fits the text width. */
export function headerLine(document: ReportDocument, text: string): string {
  let line = cutText(text, HEADER_LIMIT);
  while (document.width(line, 7) > TEXT_WIDTH) {
    const characters = Array.from(line.endsWith('…') ? line.slice(0, -1) : line);
    if (characters.length <= 2) break;
    line = `${characters.slice(0, -2).join('')}…`;
  }
  return line;
}

/** Builds the loader instructions. */
export async function buildLoadingInstructions(
  project: Project,
  plan: Plan | null | undefined,
  language: Locale,
  options: InstructionBuildOptions,
): Promise<BuiltDocument> {
  const { checks, profile } = options;
  const stagePlan = buildLoadingInstructionPlan(project, plan, checks, options.unitsPerStage);
  const subject = stagePlan.project;
  const code = await planCode(subject, stagePlan.plan);
  const document = await createReportDocument(subject, language, profileText(profile), options);
  document.lineHeightFactor = LINE_FACTOR;
  const t = document.translate;
  const secondary = document.secondaryTranslate;
  const h = (source: string, params?: TranslateParams) => twoLanguageHeading(source, params, t, secondary);
  const { units } = document;
  document.pdf.setTitle(`${t(HEADINGS.title)} · ${subject.name}`);
  document.pdf.setSubject(t(I.subject));
  const bottom = profile && profile.footer !== '' ? BOTTOM_WITH_FOOTER : BOTTOM;
  const start = profile ? await drawBrandingHeader(document, profile, BRANDING_TOP, bottom) : FLOW_TOP;
  const flow = new InstructionFlow(document, bottom, start);
  const pointerRows = new Set(subject.cargo.filter((row) => row.note !== '' || Array.from(row.name).length > NAME_LIMIT).map((row) => row.id));
  const context: Context = { document, flow, stagePlan, checks, h, t, pointerRows };
  const vehicleName = vehicleNames(document, subject, options.vehicleNames);
  const total = stagePlan.stageCount;
  let done = 0;
  options.onProgress?.(0, total);

  // Title block.
  flow.paragraph('Quillabrandt', 10, true, '#698160');
  flow.paragraph(h(HEADINGS.title), 23, true);
  flow.paragraph(subject.name, 16, true);
  const now = new Intl.DateTimeFormat(language, { dateStyle: 'long', timeStyle: 'short' }).format(options.now ?? new Date());
  flow.paragraph(`${subject.reference === '' ? t(I.noNumber) : subject.reference} · ${now}`, 9);
  flow.paragraph(`${subject.origin || '—'} → ${subject.destination || '—'}`, 10);
  flow.paragraph(t(I.plan, { p0: code }), 10, true);
  flow.paragraph(
    t(I.summary, { p0: stagePlan.placedUnits, p1: stagePlan.totalUnits, p2: subject.equipment.count, p3: stagePlan.stageCount }),
    11,
    true,
  );
  flow.paragraph(t(I.paper), 9, false, MUTED);

  flow.title = h(HEADINGS.before);
  flow.heading(flow.title);
  for (const item of [I.checkReference, I.checkCargo, I.checkMethod]) flow.checklist(t(item));
  flow.paragraph(t(I.checkedBy), 10);

  flow.title = h(HEADINGS.howToRead);
  flow.heading(flow.title);
  const anyCompact = stagePlan.containers.some((vehicle) => vehicle.stages.some((stage) => stage.compact));
  const explanations = anyCompact ? [I.compactRows, I.compactColours, I.compactUnits] : [I.colours];
  for (const text of [...explanations, I.numbering, I.coordinates, I.sideProjection]) flow.paragraph(units.text(text), 9);
  const placedRows = new Set(stagePlan.plan.placements.map((unit) => unit.cargoId));
  if (subject.cargo.some((row) => row.massCenter && placedRows.has(row.id))) flow.paragraph(t(I.originalAxes), 9);
  const quality = checks.layoutQuality(subject, stagePlan.plan);
  const weightless = stagePlan.containers.reduce((sum, vehicle) => sum + vehicle.units.filter((unit) => unit.cargo.weight === null).length, 0);
  if (stagePlan.unplaced.length > 0) flow.paragraph(t(I.unplacedWarning, { p0: stagePlan.unplaced.length }), 10, true, WARNING);
  if (quality.loadingBlocked > 0) flow.paragraph(t(I.blockedWarning, { p0: quality.loadingBlocked }), 10, true, WARNING);
  if (weightless > 0) flow.paragraph(t(I.weightWarning, { p0: weightless }), 10, true, WARNING);

  for (const vehicle of stagePlan.containers) {
    const heading = h(HEADINGS.overview, { p0: vehicle.index + 1 });
    flow.open(heading);
    flow.paragraph(heading, 16, true);
    flow.paragraph(vehicleName(vehicle.index), 11, true);
    const body = vehicle.equipment;
    const n = (value: number) => units.number(value, 'length', 1);
    flow.paragraph(units.text(I.inside, { p0: n(body.length), p1: n(body.width), p2: n(body.height), p3: n(body.doorWidth), p4: n(body.doorHeight) }), 9);
    const statistics = checks.containerStatistics(subject, vehicle.placements, vehicle.index);
    flow.paragraph(t(I.vehicleSummary, { p0: vehicle.placements.length, p1: vehicle.stages.length, p2: units.plain(statistics.fill, 1) }), 10, true);
    const mass = units.number(statistics.mass, 'mass', 1);
    flow.paragraph(statistics.unknown > 0 ? units.text(I.knownMass, { p0: mass, p1: statistics.unknown }) : units.text(I.cargoMass, { p0: mass }), 9);
    if (vehicle.placements.length === 0) {
      flow.paragraph(t(I.empty), 12);
      continue;
    }
    await drawDiagrams(context, vehicle, vehicle.placements, [], stagePlan.compact);
    flow.paragraph(t(I.fullList), 9, false, MUTED);
    for (const stage of vehicle.stages) {
      await stagePages(context, vehicle, stage);
      done++;
      options.onProgress?.(done, total);
      if (options.yieldBetweenStages !== false) await yieldToPage();
    }
  }

  const named = subject.cargo.map((row, index) => ({ row, position: index + 1 })).filter(({ row }) => pointerRows.has(row.id));
  if (named.length > 0) {
    const heading = h(HEADINGS.names);
    flow.open(heading);
    flow.heading(heading);
    for (const { row, position } of named) {
      flow.paragraph(t(I.nameEntry, { p0: position, p1: row.name }), 11, true);
      if (row.note !== '') flow.paragraph(row.note, 10);
    }
  }

  if (stagePlan.unplaced.length > 0) {
    const heading = h(HEADINGS.unplaced);
    flow.open(heading);
    flow.heading(heading);
    flow.paragraph(t(I.doNotLoad), 10);
    for (const unit of stagePlan.unplaced) {
      flow.paragraph(t(I.unplacedEntry, { p0: unit.cargoPosition, p1: unit.cargo?.name ?? '', p2: unit.instance, p3: t(unit.reason) }), 9);
    }
  }

  const qualityHeading = h(HEADINGS.quality);
  flow.open(qualityHeading);
  flow.heading(qualityHeading);
  flow.paragraph(modeLine(document, subject), 9);
  for (const assumption of quality.assumptions) flow.paragraph(engineText(t, assumption), 9, false, MUTED);
  for (const issue of quality.issues) flow.paragraph(engineText(t, issue.detail), 9);
  const notes = subject.planningNotes ?? [];
  if (notes.length > 0) {
    flow.heading(h(HEADINGS.notes));
    for (const note of notes) flow.paragraph(note, 10);
  }

  flow.title = h(HEADINGS.after);
  flow.heading(flow.title);
  flow.checklist(t(I.countCheck));
  flow.paragraph(t(I.responsible), 10);

  const appendixPlan = stagePlan.plan;
  await appendPalletReport(document, subject, appendixPlan, language, { bottom, checks });
  appendAxleLoadsSection(document, subject, appendixPlan, language, { bottom, checks, vehicleName });
  appendContainerBalanceSection(document, subject, appendixPlan, language, { bottom, checks, vehicleName });
  await appendSecuringSection(document, subject, appendixPlan, language, { bottom, checks });
  appendExternalCodesSection(document, subject, appendixPlan, language, { bottom, checks });

  const header = headerLine(document, `${subject.reference === '' ? 'Quillabrandt' : subject.reference} · ${t(I.plan, { p0: code })}`);
  for (const page of document.pages()) document.text(page, header, MARGIN_LEFT, 12, { size: 7, color: HEADER_COLOR });
  drawPageFooters(document, profile, code, FOOTER);
  return { document, fileName: documentFileName(subject, '-loading-instructions.pdf') };
}
