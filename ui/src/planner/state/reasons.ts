// History reasons: stored as Russian source texts (the catalogue keys) and
// translated when shown. A filled reason is its key with the placeholder
// written out in Russian, so the catalogue recognises it through its template.
import { msg, translateText } from '../../i18n';
import { canonicalJson, type CargoItem, type Project } from '../../engine';

export const REASONS = {
  recalculated: msg('Пересчитана загрузка'),
  undone: msg('Отменено изменение'),
  redone: msg('Повторено изменение'),
  fleetApplied: msg('Применён подобранный транспорт'),
  improvementAccepted: msg('Принято улучшение: {p0}'),
  axleBalancing: msg('Принята балансировка по осям'),
  securingCases: msg('Обновлены случаи справочного расчёта крепления'),
  unitCodes: msg('Обновлены внешние коды грузовых мест'),
  axleSettings: msg('Обновлены параметры осей'),
  versionRestored: msg('Восстановлена версия {p0}'),
  cloudTeamVersion: msg('Открыта версия облачной команды'),
  sharedVersion: msg('Открыта общая версия {p0}'),
  personalAi: msg('Приняты изменения личного AI'),
  unpinned: msg('Снято закрепление'),
  pinned: msg('Закреплено положение'),
  manualBuild: msg('Начата ручная сборка загрузки'),
  editorMove: msg('Перемещение в 3D-редакторе'),
  positionDialog: msg('Ручное перемещение груза'),
  cargoAdded: msg('Добавлен груз: {p0}'),
  cargoRemoved: msg('Удалён груз: {p0}'),
  cargoModified: msg('Изменён груз: {p0}'),
  cargoOrder: msg('Изменён порядок грузов'),
  transport: msg('Изменён транспорт'),
  placementConditions: msg('Изменены условия размещения'),
} as const;

/** The stored form of a reason with a filled-in part: the Russian key with `p0` written out. */
export function filledReason(key: string, p0: string | number): string {
  return translateText('ru', key, { p0 });
}

/** At most two names, as the reasons list them. */
const firstNames = (rows: readonly CargoItem[]): string =>
  rows
    .slice(0, 2)
    .map((row) => row.name)
    .join(', ');

/** The reason a patch of the project gets, from what changed between `before` and `after`. */
export function changeReason(before: Project, after: Project): string {
  const beforeRows = new Map(before.cargo.map((row) => [row.id, row]));
  const afterIds = new Set(after.cargo.map((row) => row.id));
  const added = after.cargo.filter((row) => !beforeRows.has(row.id));
  if (added.length > 0) return filledReason(REASONS.cargoAdded, firstNames(added));
  const removed = before.cargo.filter((row) => !afterIds.has(row.id));
  if (removed.length > 0) return filledReason(REASONS.cargoRemoved, firstNames(removed));
  const modified = after.cargo.filter((row) => {
    const earlier = beforeRows.get(row.id);
    return earlier !== row && canonicalJson(earlier) !== canonicalJson(row);
  });
  if (modified.length > 0) return filledReason(REASONS.cargoModified, firstNames(modified));
  if (before.cargo.some((row, index) => after.cargo[index]?.id !== row.id)) return REASONS.cargoOrder;
  if (differs(before.equipment, after.equipment) || differs(before.containers, after.containers)) return REASONS.transport;
  return REASONS.placementConditions;
}

const differs = (a: unknown, b: unknown): boolean => a !== b && canonicalJson(a) !== canonicalJson(b);
