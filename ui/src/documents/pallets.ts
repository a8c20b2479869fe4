// Pallet pages: one page per pallet with its identity, place in the vehicle,
// masses, centre of gravity, both pictures and the assembly list. They are the
// first appendix of the plan documents and, on their own, the pallet labels.
import type { CargoItem, Locale, PalletRecord, Placement, Plan, Project } from '../engine';
import { rotationKind } from '../engine';
import { msg } from '../i18n/worker';
import type { DocumentChecks, ReportDocument } from './document';
import { PALLET_INVALID, PLAN_NOT_CURRENT, ReportError } from './errors';
import { BOTTOM } from './geometry';
import { createPageFlow } from './page-flow';
import { renderPalletDiagram, type PalletView } from './pallet-diagram';

export const TEXTS = {
  pageTitle: msg('Состав поддона · поддон {p0}'),
  pallet: msg('Поддон {p0}'),
  noNumber: msg('Без номера'),
  placed: msg('Транспорт {p0} · шаг загрузки {p1}'),
  unplaced: msg('Не загружать: {p0}'),
  unassigned: msg('Место в транспорте ещё не назначено.'),
  cartons: msg('Коробок: {p0} · размеры поддона: {p1} × {p2} × {p3} см'),
  gross: msg('Масса брутто: {p0} кг'),
  grossUnknown: msg('Масса брутто неизвестна; известная часть: {p0} кг'),
  limits: msg('Пределы расчёта: высота {p0} см, масса брутто {p1} кг; масса пустого поддона: {p2}.'),
  kilograms: msg('{p0} кг'),
  unknown: msg('неизвестно'),
  center: msg('Расчётный центр тяжести поддона: X {p0} / Y {p1} / Z {p2} см.'),
  offset: msg('Смещение от центра настила: X {p0} / Y {p1} см. Центр настила: {p2} / {p3} см.'),
  centerUnknown: msg('Центр тяжести поддона не подтверждён: проверьте массу пустого поддона и массу каждой коробки.'),
  stability: msg(
    'Центр тяжести и центрирование раскладки не подтверждают устойчивость поддона. Фактические опоры, крепление и условия перемещения проверьте отдельно.',
  ),
  areaUnknown: msg('Площадь опоры поддона на пол не подтверждена; давление на пол не рассчитано.'),
  area: msg('Фактическая площадь опоры поддона на пол: {p0} см² (введена пользователем).'),
  upright: msg('Готовые поддоны стоят вертикально и не ставятся друг на друга. Площадь опоры ножек поддона не предполагается.'),
  deck: msg('Прочность настила, крепление коробок и пригодность поддона проверьте отдельно. Максимальные масса и высота заданы пользователем.'),
  topView: msg('Вид сверху'),
  sideView: msg('Вид сбоку'),
  steps: msg('Номера на схеме — шаги сборки поддона. Вид сбоку проецирует коробки по ширине; скрытые места проверьте по списку.'),
  coordinates: msg('Координаты коробок в см: X и Y от угла поддона, Z от его нижней поверхности. Верх настила: Z {p0} см.'),
  step: msg('Шаг сборки {p0} · {p1} · исходное место {p2} #{p3} → поддон {p4}'),
  position: msg('X {p0} / Y {p1} / Z {p2} см · {p3} × {p4} × {p5} см · {p6}'),
  weightUnknown: msg('вес неизвестен'),
  horizontal: msg('поворот только в горизонтали'),
  allPlanes: msg('поворот в трёх плоскостях'),
  notStackable: msg('не ставить груз сверху'),
  bottomLayer: msg('Нижний ярус на настиле поддона'),
  topLoad: msg('нагрузка сверху ≤ {p0} кг'),
  unloading: msg('выгрузка: группа {p0}'),
  orientation: msg('Исходная ориентация осей: {p0}'),
} as const;

const NOTE_COLOR = '#68766b';
const ITEM_NOTE_COLOR = '#596e53';
const DIAGRAM_HEIGHT = 59.33;
const ITEM_BLOCK = 24;

/** A pallet row of the project with its first placement or the reason it stayed unplaced. */
export interface PalletEntry {
  readonly row: CargoItem & { readonly pallet: PalletRecord };
  readonly placement: Placement | null;
  readonly reason: string | null;
}

const isPalletRow = (row: CargoItem): row is PalletEntry['row'] => row.pallet !== undefined;

/**
 * The project's pallets in pallet-number order; refused unless the project is
 * valid and the plan, when given, is its verified plan.
 */
export function palletEntries(project: Project, plan: Plan | null, checks: DocumentChecks): PalletEntry[] {
  if (checks.validateProject(project).length > 0 || (plan !== null && !checks.verifyPlan(project, plan))) {
    throw new ReportError(PLAN_NOT_CURRENT);
  }
  return project.cargo
    .filter(isPalletRow)
    .map((row) => ({
      row,
      placement: plan?.placements.find((p) => p.cargoId === row.id) ?? null,
      reason: plan?.unplaced.find((u) => u.cargoId === row.id)?.reason ?? null,
    }))
    .sort((a, b) => a.row.pallet.number - b.row.pallet.number);
}

export interface PalletReportOptions {
  readonly bottom?: number | undefined;
  readonly checks: DocumentChecks;
  /** Draws a picture itself instead of the rasterised diagram. */
  readonly renderDiagram?:
    | ((document: ReportDocument, pallet: PalletRecord, view: PalletView, x: number, y: number, width: number, height: number) => Promise<void> | void)
    | undefined;
}

const VIEWS: readonly [PalletView, string, string][] = [
  ['top', TEXTS.topView, ' · X/Y'],
  ['side', TEXTS.sideView, ' · X/Z'],
];

/** One page per pallet of the project; nothing when it has none. */
export async function appendPalletReport(
  document: ReportDocument,
  project: Project,
  plan: Plan | null,
  _language: Locale,
  options: PalletReportOptions,
): Promise<void> {
  if (!project.cargo.some(isPalletRow)) return;
  const entries = palletEntries(project, plan, options.checks);
  const t = document.translate;
  const { units } = document;
  const n = (value: number | null | undefined, kind: 'length' | 'mass' | 'area' = 'length') => units.number(value, kind, 3);
  const mass = (value: number | null | undefined) => (value == null ? t(TEXTS.unknown) : units.text(TEXTS.kilograms, { p0: n(value, 'mass') }));
  const flow = createPageFlow(document, options.bottom ?? BOTTOM);

  for (const { row, placement, reason } of entries) {
    const pallet = row.pallet;
    if (!options.checks.validatePalletRecord(pallet)) throw new ReportError(PALLET_INVALID);
    flow.page(t(TEXTS.pageTitle, { p0: pallet.number }));
    flow.text(t(TEXTS.pallet, { p0: pallet.number }), 24, true);
    flow.text(project.name, 12, true);
    const status = placement
      ? t(TEXTS.placed, { p0: placement.container + 1, p1: placement.step })
      : reason !== null
        ? t(TEXTS.unplaced, { p0: t(reason) })
        : t(TEXTS.unassigned);
    flow.text(`${project.reference === '' ? t(TEXTS.noNumber) : project.reference} · ${status}`, 10, true);
    flow.text(units.text(TEXTS.cartons, { p0: pallet.items.length, p1: n(row.length), p2: n(row.width), p3: n(row.height) }), 10);
    flow.text(
      row.weight === null
        ? units.text(TEXTS.grossUnknown, { p0: n(pallet.knownWeight, 'mass') })
        : units.text(TEXTS.gross, { p0: n(row.weight, 'mass') }),
      11,
      true,
    );
    flow.text(
      units.text(TEXTS.limits, { p0: n(pallet.spec.maxHeight), p1: n(pallet.spec.maxGrossWeight, 'mass'), p2: mass(pallet.spec.tareWeight) }),
      9,
    );
    const center = pallet.massCenter;
    if (center) {
      const deckX = pallet.spec.length / 2;
      const deckY = pallet.spec.width / 2;
      flow.text(units.text(TEXTS.center, { p0: n(center.x), p1: n(center.y), p2: n(center.z) }), 9);
      flow.text(units.text(TEXTS.offset, { p0: n(center.x - deckX), p1: n(center.y - deckY), p2: n(deckX), p3: n(deckY) }), 9);
    } else {
      flow.text(t(TEXTS.centerUnknown), 9);
    }
    flow.text(t(TEXTS.stability), 8, false, NOTE_COLOR);
    flow.text(row.bearingArea === undefined ? t(TEXTS.areaUnknown) : units.text(TEXTS.area, { p0: n(row.bearingArea, 'area') }), 9);
    flow.text(t(TEXTS.upright), 8, false, NOTE_COLOR);
    flow.text(t(TEXTS.deck), 8, false, NOTE_COLOR);

    for (const [view, label, axes] of VIEWS) {
      flow.text(`${t(label)}${axes}`, 10, true);
      const draw = options.renderDiagram;
      if (draw) {
        await flow.drawing((x, y, width, height) => draw(document, pallet, view, x, y, width, height), DIAGRAM_HEIGHT);
      } else {
        const svg = renderPalletDiagram(pallet, view, options.checks);
        await flow.drawing((x, y, width, height) => document.diagram(flow.current(), svg, x, y, width, height), DIAGRAM_HEIGHT);
      }
    }
    flow.text(t(TEXTS.steps), 8);
    flow.text(units.text(TEXTS.coordinates, { p0: n(pallet.spec.deckHeight) }), 8);

    const items = [...pallet.items].sort((a, b) => a.placement.step - b.placement.step);
    for (const item of items) {
      const p = item.placement;
      const cargo = item.cargo;
      flow.ensure(ITEM_BLOCK);
      flow.text(t(TEXTS.step, { p0: p.step, p1: cargo.name, p2: item.sourceCargoId, p3: item.sourceInstance, p4: pallet.number }), 10, true);
      flow.text(
        units.text(TEXTS.position, {
          p0: n(p.x),
          p1: n(p.y),
          p2: n(p.z + pallet.spec.deckHeight),
          p3: n(p.length),
          p4: n(p.width),
          p5: n(p.height),
          p6: cargo.weight === null ? t(TEXTS.weightUnknown) : units.text(TEXTS.kilograms, { p0: n(cargo.weight, 'mass') }),
        }),
        8,
      );
      const notes = [t(rotationKind(cargo as CargoItem) === 'horizontal' ? TEXTS.horizontal : TEXTS.allPlanes)];
      if (!cargo.stackable) notes.push(t(TEXTS.notStackable));
      if (cargo.floorOnly) notes.push(t(TEXTS.bottomLayer));
      if (cargo.maxTopLoad != null) notes.push(units.text(TEXTS.topLoad, { p0: n(cargo.maxTopLoad, 'mass') }));
      if (cargo.unloadOrder !== undefined) notes.push(t(TEXTS.unloading, { p0: cargo.unloadOrder }));
      if (p.orientationCode !== undefined) notes.push(t(TEXTS.orientation, { p0: p.orientationCode }));
      flow.text(notes.join(' · '), 8, false, ITEM_NOTE_COLOR);
      if (cargo.note !== '') flow.text(cargo.note, 9);
    }
  }
}
