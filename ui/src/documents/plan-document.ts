// The loading plan: title block, summary, one chapter per vehicle with its
// picture, composition and loading order, the unplaced units, the quality and
// loading conditions, then the appendices in their fixed order.
import {
  cargoKindLabel,
  rotationKind,
  unitVolume,
  type CargoItem,
  type ContainerStatistics,
  type EngineText,
  type LayoutQuality,
  type Locale,
  type Placement,
  type Plan,
  type Point3,
  type Project,
} from '../engine';
import type { Translator } from '../i18n/worker';
import { appendAxleLoadsSection, appendContainerBalanceSection, appendExternalCodesSection, appendSecuringSection, type AppendixChecks } from './appendices';
import { drawBrandingHeader, drawPageFooters } from './branding';
import { documentFileName, profileText, vehicleNames, type BuiltDocument, type DocumentBuildOptions } from './build';
import { createReportDocument, type ReportDocument } from './document';
import { BOTTOM, BOTTOM_WITH_FOOTER, BRANDING_TOP, FLOW_TOP } from './geometry';
import { renderIsometricView } from './isometric';
import { createPageFlow, type PageFlow } from './page-flow';
import { appendPalletReport, TEXTS } from './pallets';
import { PLAN } from './plan-texts';

/** What the plan asks of the engine; the planner's engine facade is one. */
export interface PlanChecks extends AppendixChecks {
  containerStatistics(project: Project, placements: readonly Placement[], vehicle: number): ContainerStatistics;
  layoutQuality(project: Project, plan: Plan): LayoutQuality;
  placedMassCenter(row: CargoItem, placement: Placement): Point3;
}

export interface PlanBuildOptions extends DocumentBuildOptions {
  readonly checks: PlanChecks;
  /** Today, for the title block. */
  readonly today?: Date | undefined;
}

const MAIN_TEXT = '#243e31';
const MUTED = '#68766b';
const POSITION = '#596c60';
const PICTURE_WIDTH = 178;
const PICTURE_HEIGHT = 55;

export const engineText = (t: Translator, text: EngineText): string => (typeof text === 'string' ? t(text) : t(text.key, text.params));

/** The plan's paragraph rule: whole paragraphs where they fit a page, 3 mm after each. */
export function paragraphs(flow: PageFlow) {
  return (text: string, size = 10, bold = false, color = MAIN_TEXT) => flow.text(text, size, bold, color, { whole: true, gap: 3 });
}

async function vehicleChapter(
  document: ReportDocument,
  flow: PageFlow,
  project: Project,
  plan: Plan,
  vehicle: number,
  name: string,
  checks: PlanChecks,
): Promise<void> {
  const t = document.translate;
  const { units } = document;
  const p = paragraphs(flow);
  const n = (value: number, digits = 1) => units.number(value, 'length', digits);
  const rows = new Map(project.cargo.map((row) => [row.id, row]));
  const placements = plan.placements.filter((unit) => unit.container === vehicle).sort((a, b) => a.step - b.step);
  const statistics = checks.containerStatistics(project, placements, vehicle);

  p(t(PLAN.transport, { p0: vehicle + 1, p1: name }), 15, true);
  p(
    units.text(PLAN.statistics, {
      p0: placements.length,
      p1: units.number(statistics.volume, 'volume', 3),
      p2: units.plain(statistics.fill, 1),
      p3: statistics.unknown > 0 ? t(PLAN.totalUnknown) : units.text(TEXTS.kilograms, { p0: units.number(statistics.mass, 'mass', 1) }),
    }),
  );
  const center = statistics.center;
  if (center) p(units.text(PLAN.cargoCenter, { p0: n(center.x), p1: n(center.y), p2: n(center.z) }), 9);

  {
    const svg = renderIsometricView(project, placements, vehicle, t(PLAN.doors));
    await flow.drawing((x, y) => document.diagram(flow.current(), svg, x, y, PICTURE_WIDTH, PICTURE_HEIGHT), 58);

    p(t(PLAN.composition), 12, true);
    project.cargo.forEach((row, index) => {
      const here = placements.filter((unit) => unit.cargoId === row.id).length;
      if (here === 0) return;
      const size = row.shape === 'cylinder' ? `Ø${n(row.length, 3)} × ${n(row.height, 3)}` : `${n(row.length, 3)} × ${n(row.width, 3)} × ${n(row.height, 3)}`;
      const weight = row.weight === null ? t(TEXTS.weightUnknown) : units.text(PLAN.perUnit, { p0: units.number(row.weight, 'mass', 3) });
      p(units.text(PLAN.compositionRow, { p0: index + 1, p1: row.name, p2: here, p3: size, p4: weight }), 9);
    });

    flow.page('');
    p(t(PLAN.order, { p0: vehicle + 1 }), 16, true);
    p(units.text(PLAN.orderNote), 9);
    const fixed = new Set((project.fixedPlacements ?? []).map((unit) => unit.unitId));
    const order = new Map(project.cargo.map((row, index) => [row.id, index + 1]));
    for (const unit of placements) {
      const row = rows.get(unit.cargoId);
      if (!row) continue;
      flow.ensure(28);
      const weight = row.weight === null ? t(TEXTS.weightUnknown) : units.text(TEXTS.kilograms, { p0: units.number(row.weight, 'mass', 3) });
      p(t(PLAN.orderRow, { p0: unit.step, p1: order.get(row.id), p2: row.name, p3: unit.instance, p4: weight }), 10, true);
      const notes = handlingNotes(document, row, unit, fixed.has(unit.unitId));
      p(
        units.text(PLAN.orderPosition, {
          p0: n(unit.x),
          p1: n(unit.y),
          p2: n(unit.z),
          p3: n(unit.length, 3),
          p4: n(unit.width, 3),
          p5: n(unit.height, 3),
          p6: notes.length > 0 ? ` · ${notes.join('; ')}` : '',
          p7: row.note !== '' ? ` · ${row.note}` : '',
        }),
        8,
        false,
        POSITION,
      );
      if (row.massCenter) {
        const rotated = checks.placedMassCenter(row, unit);
        p(units.text(PLAN.rotatedCenter, { p0: n(rotated.x), p1: n(rotated.y), p2: n(rotated.z) }), 8);
      }
    }
  }
}

/** The handling notes of a unit, in their fixed order. */
export function handlingNotes(document: ReportDocument, row: CargoItem, unit: Placement, secured: boolean): string[] {
  const t = document.translate;
  const notes = [t(rotationKind(row) === 'horizontal' ? TEXTS.horizontal : TEXTS.allPlanes)];
  if (!row.stackable) notes.push(t(TEXTS.notStackable));
  if (row.floorOnly) notes.push(t(PLAN.floorOnly));
  if (row.shape === 'cylinder') notes.push(t(PLAN.axis, { p0: t(cargoKindLabel(row)), p1: (unit.cylinderAxis ?? 'z').toUpperCase() }));
  if (row.maxTopLoad != null) notes.push(document.units.text(TEXTS.topLoad, { p0: document.units.number(row.maxTopLoad, 'mass', 3) }));
  if (row.unloadOrder !== undefined) notes.push(t(TEXTS.unloading, { p0: row.unloadOrder }));
  if (secured) notes.push(t(PLAN.secured));
  return notes;
}

/** The loading mode with the clearances and the handling lift (0 when unset). */
export function modeLine(document: ReportDocument, project: Project): string {
  const { units } = document;
  const clearances = project.clearances ?? { wall: 0, ceiling: 0, door: 0 };
  const cm = (value: number) => units.number(value, 'length', 1);
  return units.text(PLAN.mode, {
    p0: document.translate(project.loadingMode === 'straight' ? PLAN.straight : PLAN.geometry),
    p1: cm(clearances.wall),
    p2: cm(clearances.ceiling),
    p3: cm(clearances.door),
    p4: cm(project.handlingLift ?? 0),
  });
}

/** Builds the loading plan. */
export async function buildLoadingPlan(project: Project, plan: Plan, language: Locale, options: PlanBuildOptions): Promise<BuiltDocument> {
  const { checks, profile } = options;
  const document = await createReportDocument(project, language, profileText(profile), options);
  const vehicleName = vehicleNames(document, project, options.vehicleNames);
  document.lineHeightFactor = 1.2;
  const t = document.translate;
  const { units } = document;
  document.pdf.setTitle(`${t(PLAN.header)} · ${project.name}`);
  const bottom = profile && profile.footer !== '' ? BOTTOM_WITH_FOOTER : BOTTOM;

  const start = profile ? await drawBrandingHeader(document, profile, BRANDING_TOP, bottom) : FLOW_TOP;
  const flow = createPageFlow(document, bottom, start);
  const p = paragraphs(flow);

  p(t(PLAN.header), 10, true, '#698072');
  p(project.name, 22, true);
  const today = new Intl.DateTimeFormat(language, { dateStyle: 'long' }).format(options.today ?? new Date());
  p(`${project.reference === '' ? t(TEXTS.noNumber) : project.reference} · ${today}`);
  if (project.origin !== '' || project.destination !== '') p(`${project.origin || '—'} → ${project.destination || '—'}`);

  const count = project.equipment.count;
  const vehicles = project.containers
    ? Array.from({ length: count }, (_, index) => `№ ${index + 1} ${vehicleName(index)}`).join(' / ')
    : `${count} × ${vehicleName(0)}`;
  const total = project.cargo.reduce((sum, row) => sum + row.quantity, 0);
  const volume = project.cargo.reduce((sum, row) => sum + unitVolume(row) * row.quantity, 0);
  p(units.text(PLAN.summary, { p0: vehicles, p1: plan.placements.length, p2: total, p3: units.number(volume, 'volume', 3) }), 11, true);
  p(t(PLAN.disclaimer), 8, false, MUTED);

  for (let vehicle = 0; vehicle < count; vehicle++) {
    if (vehicle > 0) flow.page('');
    await vehicleChapter(document, flow, project, plan, vehicle, vehicleName(vehicle), checks);
  }

  if (plan.unplaced.length > 0) {
    flow.page('');
    p(t(PLAN.unplaced), 16, true);
    const names = new Map(project.cargo.map((row) => [row.id, row.name]));
    for (const unit of plan.unplaced) p(`${names.get(unit.cargoId) ?? unit.cargoId} #${unit.instance}: ${t(unit.reason)}`, 9);
  }

  flow.page('');
  p(t(PLAN.quality), 16, true);
  const quality = checks.layoutQuality(project, plan);
  p(t(PLAN.tiers, { p0: quality.stacked, p1: quality.loadingBlocked }));
  p(modeLine(document, project), 9);
  for (const assumption of quality.assumptions) p(engineText(t, assumption), 9, false, MUTED);
  for (const issue of quality.issues) p(engineText(t, issue.detail), 9);

  await appendPalletReport(document, project, plan, language, { bottom, checks });
  appendAxleLoadsSection(document, project, plan, language, { bottom, checks, vehicleName: (index) => vehicleName(index) });
  appendContainerBalanceSection(document, project, plan, language, { bottom, checks, vehicleName: (index) => vehicleName(index) });
  await appendSecuringSection(document, project, plan, language, { bottom, checks });
  appendExternalCodesSection(document, project, plan, language, { bottom, checks });

  drawPageFooters(document, profile, project.reference, { ruleY: 284, ruleColor: '#e2e7df', size: 8, color: '#7d8c80' });
  return { document, fileName: documentFileName(project, '-loading-plan.pdf') };
}
