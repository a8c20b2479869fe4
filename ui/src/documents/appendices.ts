// The appendices of the plan documents after the pallet pages, in their fixed
// order: axle loads, container balance and external unit codes. Each adds
// nothing when its data is absent.
import type {
  AxleLoadResult,
  SecuringCaseResult,
  ContainerBalanceHalf,
  ContainerBalanceResult,
  Locale,
  Plan,
  Project,
} from '../engine';
import { containerAt } from '../engine';
import type { DocumentChecks, ReportDocument } from './document';
import { BOTTOM } from './geometry';
import { createPageFlow } from './page-flow';
import { AXLES, BALANCE, CODES, PLAN, SECURING } from './plan-texts';
import { TEXTS } from './pallets';

export interface AppendixChecks extends DocumentChecks {
  axleLoads(project: Project, plan: Plan | undefined, vehicle: number): AxleLoadResult;
  containerBalanceCheck(project: Project, plan: Plan | null | undefined, vehicle: number): ContainerBalanceResult;
  isValidUnitIdentifiers(value: unknown): boolean;
  isValidSecuringData(value: unknown): boolean;
  evaluateSecuringCases(project: Project, plan: Plan | null | undefined): Promise<SecuringCaseResult[]>;
}

export interface AppendixOptions {
  readonly bottom?: number | undefined;
  readonly checks: AppendixChecks;
  /** The displayed name of vehicle `index`. */
  readonly vehicleName?: ((index: number) => string) | undefined;
}

const WARNING = '#886227';
const MUTED = '#68766b';
const OVER = '#986320';
const CALM = '#596e53';

function setUp(document: ReportDocument, project: Project, options: AppendixOptions) {
  const flow = createPageFlow(document, options.bottom ?? BOTTOM);
  const p = (text: string, size = 10, bold = false, color = '#243e31') => flow.text(text, size, bold, color, { whole: true, gap: 3 });
  const t = document.translate;
  const { units } = document;
  const unknown = t(TEXTS.unknown);
  const mass = (value: number | null | undefined) => (value == null ? unknown : `${units.number(value, 'mass', 2)} ${units.unit('mass')}`);
  const length = (value: number | null | undefined) => (value == null ? unknown : `${units.number(value, 'length', 2)} ${units.unit('length')}`);
  const percent = (value: number | null | undefined) => (value == null ? unknown : `${units.plain(value, 2)}%`);
  const name = (index: number) => options.vehicleName?.(index) ?? t(containerAt(project, index).name);
  return { flow, p, t, units, unknown, mass, length, percent, name };
}

const vehicles = (project: Project) => Array.from({ length: project.equipment.count }, (_, index) => index);

export function appendAxleLoadsSection(document: ReportDocument, project: Project, plan: Plan, _language: Locale, options: AppendixOptions): void {
  const { flow, p, t, mass, length, name } = setUp(document, project, options);
  const kinds = { semitrailer: AXLES.semitrailer, rigid: AXLES.rigid, trailer: AXLES.trailer } as const;
  const statuses = { ok: AXLES.ok, near: AXLES.near, over: AXLES.over, uplift: AXLES.uplift, unknown: AXLES.unknown } as const;
  for (const vehicle of vehicles(project)) {
    const model = containerAt(project, vehicle).axles;
    if (!model) continue;
    const result = options.checks.axleLoads(project, plan, vehicle);
    flow.page(t(AXLES.pageTitle, { p0: vehicle + 1 }));
    p(t(AXLES.heading), 19, true);
    p(t(PLAN.transport, { p0: vehicle + 1, p1: name(vehicle) }), 12, true);
    for (const warning of result.warnings) p(typeof warning === 'string' ? t(warning) : t(warning.key, warning.params), 9, false, WARNING);
    if (result.reason) p(typeof result.reason === 'string' ? t(result.reason) : t(result.reason.key, result.reason.params), 10, true, WARNING);
    p(t(AXLES.input), 12, true);
    p(t(AXLES.model, { p0: t(kinds[model.kind]) }));
    p(t(AXLES.supports, { p0: length(model.frontSupportX), p1: length(model.rearSupportX) }));
    p(t(AXLES.empty, { p0: mass(model.tareWeight), p1: length(model.tareCenterX) }));
    p(t(AXLES.limits, { p0: mass(model.frontLimit), p1: mass(model.rearLimit), p2: mass(model.grossLimit) }));
    const tractor = model.tractor;
    if (tractor) {
      p(t(AXLES.tractor, { p0: length(tractor.wheelbase), p1: length(tractor.kingpinFromFrontAxle), p2: mass(tractor.frontUnladen), p3: mass(tractor.rearUnladen) }));
      p(t(AXLES.tractorLimits, { p0: mass(tractor.frontLimit), p1: mass(tractor.rearLimit), p2: mass(tractor.grossLimit), p3: mass(tractor.combinationLimit) }));
    }
    p(t(AXLES.masses, { p0: mass(result.cargoMass), p1: mass(result.grossMass) }), 10, true);
    p(t(AXLES.table), 12, true);
    for (const row of result.rows) {
      flow.ensure(15);
      p(typeof row.label === 'string' ? t(row.label) : t(row.label.key, row.label.params), 10, true);
      const color = row.status === 'over' || row.status === 'uplift' ? OVER : CALM;
      p(`${[mass(row.loadKg), mass(row.limitKg), mass(row.reserveKg)].join(' / ')} · ${t(statuses[row.status])}`, 9, false, color);
    }
    p(t(AXLES.closing), 9, false, MUTED);
  }
}

function range(half: ContainerBalanceHalf, mass: (v: number) => string, percent: (v: number | null) => string): { mass: string; share: string } {
  const one = Math.abs(half.maxKg - half.minKg) < 1e-9;
  const shareOne = half.minPercent === null || half.maxPercent === null || Math.abs(half.maxPercent - half.minPercent) < 1e-9;
  return {
    mass: one ? mass(half.minKg) : `${mass(half.minKg)}–${mass(half.maxKg)}`,
    share: shareOne ? percent(half.minPercent) : `${percent(half.minPercent)}–${percent(half.maxPercent)}`,
  };
}

export function appendContainerBalanceSection(
  document: ReportDocument,
  project: Project,
  plan: Plan | null,
  _language: Locale,
  options: AppendixOptions,
): void {
  const { flow, p, t, units, mass, percent, name } = setUp(document, project, options);
  const labels = { longitudinal: BALANCE.longitudinal, transverse: BALANCE.transverse, vertical: BALANCE.vertical, 'half-mass': BALANCE.halfMass } as const;
  const statuses = { within: BALANCE.within, over: BALANCE.over, unknown: BALANCE.unknown, 'not-set': BALANCE.notSet } as const;
  const cm = (value: number | null) => (value === null ? t(TEXTS.unknown) : units.number(value, 'length', 2));
  for (const vehicle of vehicles(project)) {
    const profile = containerAt(project, vehicle).containerBalance;
    if (!profile) continue;
    const result = options.checks.containerBalanceCheck(project, plan, vehicle);
    flow.page(`${t(BALANCE.heading)} · ${t(BALANCE.vehicle, { p0: vehicle + 1 })}`);
    p(t(BALANCE.heading), 19, true);
    p(t(PLAN.transport, { p0: vehicle + 1, p1: name(vehicle) }), 12, true);
    p(t(BALANCE.notPermission), 9, false, WARNING);
    p(t(BALANCE.corners), 9, false, WARNING);
    p(t(BALANCE.savedPlan), 9);
    p(t(BALANCE.axes), 9);
    if (result.reason) p(t(result.reason.key, result.reason.params), 10, true, WARNING);
    // A profile that does not validate has nothing more to show.
    if (result.status === 'invalid') continue;
    p(t(BALANCE.selected, { p0: t(profile.profile === 'ctu-2014' ? BALANCE.ctu : BALANCE.custom) }), 11, true);
    p(t(BALANCE.source, { p0: result.reference || t(BALANCE.noSource) }));
    if (result.sourceUrl) p(result.sourceUrl, 8);
    if (profile.profile === 'ctu-2014') p(t(BALANCE.ctuNote), 9, false, MUTED);
    if (result.status === 'stale' || result.status === 'empty') continue;
    p(t(BALANCE.masses, { p0: mass(result.cargoMass), p1: mass(result.knownMass), p2: mass(result.grossMass) }), 10, true);
    p(t(BALANCE.tare, { p0: mass(profile.tareWeight), p1: cm(profile.tareCenter.x), p2: cm(profile.tareCenter.y), p3: cm(profile.tareCenter.z) }));
    const center = result.cargoCenter;
    if (center) p(units.text(PLAN.cargoCenter, { p0: cm(center.x), p1: cm(center.y), p2: cm(center.z) }), 10, true);
    const normalized = result.normalizedCenter;
    if (normalized) p(t(BALANCE.normalized, { p0: units.plain(normalized.x, 2), p1: units.plain(normalized.y, 2), p2: units.plain(normalized.z, 2) }));
    p(t(BALANCE.combined), 11, true);
    const gross = result.grossCenter;
    if (gross) p(t(BALANCE.gross, { p0: cm(gross.x), p1: cm(gross.y), p2: cm(gross.z) }), 10, true);
    else p(t(BALANCE.grossUnknown), 9, false, WARNING);
    if (result.uniformDensityAssumed) p(t(BALANCE.uniform), 9);
    p(t(BALANCE.halves), 12, true);
    if (result.unknownMass > 0) {
      p(t(BALANCE.halvesUnknown), 9, false, WARNING);
    } else if (result.cargoMass === 0) {
      p(t(BALANCE.zeroMass), 9, false, WARNING);
    } else {
      for (const [label, half] of [[BALANCE.front, result.halves.front], [BALANCE.rear, result.halves.rear]] as const) {
        p(t(label), 10, true);
        const shown = range(half, mass, percent);
        p(t(BALANCE.range, { p0: shown.mass, p1: shown.share }));
      }
      if (result.halves.crossingMass > 0) p(t(BALANCE.crossing), 9, false, WARNING);
    }
    p(t(BALANCE.table), 12, true);
    for (const row of result.rows) {
      p(t(labels[row.key]), 10, true);
      p(`${percent(row.value)} / ${percent(row.limit)} · ${t(statuses[row.status])}`, 9, false, row.status === 'over' ? OVER : CALM);
    }
  }
}

export function appendExternalCodesSection(document: ReportDocument, project: Project, plan: Plan, _language: Locale, options: AppendixOptions): void {
  const identifiers = project.unitIdentifiers;
  if (!identifiers || !options.checks.isValidUnitIdentifiers(identifiers)) return;
  const placed = new Map(plan.placements.map((unit) => [unit.unitId, unit]));
  const bound = identifiers.bindings.filter((binding) => placed.has(binding.unitId));
  if (bound.length === 0) return;
  const { flow, p, t } = setUp(document, project, options);
  const seen = new Map<string, number>();
  for (const binding of identifiers.bindings) seen.set(`${binding.kind}\u0000${binding.value}`, (seen.get(`${binding.kind}\u0000${binding.value}`) ?? 0) + 1);
  const names = new Map(project.cargo.map((row) => [row.id, row.name]));
  flow.page(t(CODES.heading));
  p(t(CODES.heading), 17, true);
  p(t(CODES.note), 9);
  for (const binding of bound) {
    const unit = placed.get(binding.unitId)!;
    flow.ensure(30);
    const place = t(CODES.place, { p0: unit.container + 1, p1: unit.step });
    p(`${names.get(unit.cargoId) ?? unit.cargoId} · #${unit.instance} · ${place}`, 10, true);
    p(`${binding.kind === 'sscc' ? 'SSCC' : t(CODES.barcode)}: ${binding.value}`, 10);
    if ((seen.get(`${binding.kind}\u0000${binding.value}`) ?? 0) > 1) p(t(CODES.duplicate), 9, false, WARNING);
  }
}

/** The securing reference calculation: one page per case with a result. */
export async function appendSecuringSection(document: ReportDocument, project: Project, plan: Plan, _language: Locale, options: AppendixOptions): Promise<void> {
  const securing = project.securing;
  if (!securing || securing.cases.length === 0) return;
  const { flow, p, t, units, unknown, mass } = setUp(document, project, options);
  if (!options.checks.isValidSecuringData(securing)) {
    flow.page(t(SECURING.title));
    p(t(SECURING.countUndetermined), 12, true, WARNING);
    return;
  }
  const results = new Map((await options.checks.evaluateSecuringCases(project, plan)).map((result) => [result.caseId, result]));
  const force = (value: number | null | undefined) => (value == null ? unknown : `${units.number(value, 'force', 3)} ${units.unit('force')}`);
  const plain = (value: number | null | undefined) => (value == null ? unknown : units.plain(value, 3));
  const text = (value: string) => (value === '' ? unknown : value);
  const statuses = {
    incomplete: SECURING.incomplete,
    stale: SECURING.stale,
    unsupported: SECURING.unsupported,
    'reference-calculated': SECURING.referenceCalculated,
  } as const;
  const directions = { forward: SECURING.forward, rearward: SECURING.rearward, left: SECURING.left, right: SECURING.right } as const;
  for (const entry of securing.cases) {
    const result = results.get(entry.id);
    if (!result) continue;
    flow.page(`${t(SECURING.title)} · ${entry.name}`);
    p(t(SECURING.title), 19, true);
    p(entry.name, 12, true);
    p(t(statuses[result.status]), 11, true, WARNING);
    p(t(SECURING.scope), 10, false, WARNING);
    p(t(SECURING.plan));
    p(t(SECURING.alternatives));
    p(t(SECURING.unit, { p0: entry.unitId, p1: result.container === null ? unknown : result.container + 1 }), 10, true);
    p(t(SECURING.vehicle, { p0: text(entry.vehicleReference) }));
    if (result.sourceReference !== '') p(result.sourceReference);
    if (result.sourceUrl !== '') p(result.sourceUrl, 8);
    if (result.status === 'reference-calculated' && result.referenceCount !== null) p(t(SECURING.count, { p0: result.referenceCount }), 15, true);
    else p(t(SECURING.countUndetermined), 15, true);
    const notes = new Set([...result.reasons, ...result.missing].map((message) => t(message.key, message.params)));
    for (const note of notes) p(note, 10, false, WARNING);

    p(t(SECURING.input), 12, true);
    p(t(SECURING.lcStf), 9);
    const { restraint, anchors, minimum } = entry;
    p(t(SECURING.friction, { p0: plain(entry.friction.value), p1: text(entry.friction.source) }));
    const angle = restraint.angleDegrees === null ? unknown : `${units.plain(restraint.angleDegrees, 3)}°`;
    p(t(SECURING.strap, { p0: force(restraint.lcDaN), p1: force(restraint.stfDaN), p2: angle }));
    p(t(SECURING.measured, { p0: force(restraint.measuredLeftDaN), p1: force(restraint.measuredRightDaN) }));
    p(t(SECURING.documentation, { p0: text(restraint.labelReference), p1: text(restraint.measurementReference) }));
    p(t(SECURING.anchors, { p0: force(anchors.capacityDaN), p1: plain(anchors.count), p2: text(anchors.reference) }));
    p(t(SECURING.minimum, { p0: plain(minimum.straps), p1: text(minimum.reference) }));
    if (result.status === 'stale') continue;

    p(t(SECURING.calculated), 12, true);
    p(t(SECURING.masses, { p0: mass(result.massKg), p1: force(result.creditedPretensionDaN), p2: force(result.perStrapFrictionDaN) }));
    const center = result.localCenter;
    if (center) {
      const cm = (value: number) => units.number(value, 'length', 3);
      p(units.text(SECURING.localCenter, { p0: cm(center.x), p1: cm(center.y), p2: cm(center.z) }));
    }
    for (const direction of result.directions) {
      flow.ensure(40);
      p(t(directions[direction.key]), 10, true);
      p(t(SECURING.direction, { p0: plain(direction.coefficient), p1: plain(direction.safetyFactor), p2: force(direction.demandDaN) }));
      p(t(direction.stable === true ? SECURING.stable : direction.stable === false ? SECURING.tipping : SECURING.notAssessed), 10, false, direction.stable === false ? WARNING : '#243e31');
      p(t(SECURING.sliding, { p0: plain(direction.slidingStraps) }));
    }
    p(t(SECURING.anchorsRequired, { p0: plain(result.requiredAnchorCount) }), 10, true);
  }
}
