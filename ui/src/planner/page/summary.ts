// Figures of the planner page that more than one of its parts shows.
import type { Equipment, Plan, Project } from '../../engine';
import { msg } from '../../i18n';
import { equipmentDisplayName } from '../equipment';
import { RUN_MESSAGES } from '../runs';

/** What the page says of the active project's plan, in both experiences. */
export const RESULT_TEXTS = {
  calculating: msg('Подбираем места для груза…'),
  stale: msg('План требует пересчёта'),
  placed: msg('Размещено {p0} из {p1} мест груза в {p2} ед. транспорта.'),
  missing: msg('Расчёта ещё нет.'),
  withoutWeight: msg('{p0} мест без веса. Заполнение объёма доступно; общий вес и центр тяжести пока неизвестны.'),
  floorMismatch: msg('Сохранённая раскладка не подтверждает приоритет пола. Пересчитайте её.'),
  unplaced: RUN_MESSAGES.placedSome,
  directDelivery: msg('Прямая подача не подтверждена: {p0} мест'),
} as const;

/** Every row has a weight and one of them is above 0: what weight-based distribution needs. */
export function weightsKnown(project: Pick<Project, 'cargo'>): boolean {
  const rows = project.cargo;
  return rows.length > 0 && rows.every((row) => row.weight !== null) && rows.some((row) => (row.weight ?? 0) > 0);
}

/** The summary card's transport line: per-vehicle bodies by number and preset, else the vehicle's name. */
export function transportDetail(project: Pick<Project, 'equipment' | 'containers'>, presets: readonly Pick<Equipment, 'preset' | 'name'>[]): string {
  const bodies = project.containers;
  if (bodies !== undefined && bodies.length > 0) return bodies.map((body, index) => `${index + 1}: ${body.preset.toUpperCase()}`).join(' · ');
  return equipmentDisplayName(project.equipment, presets);
}

/** The vehicle count as the card writes it: two digits. */
export const vehicleCountText = (count: number): string => String(count).padStart(2, '0');

/** The total of the known weights, kg. */
export function totalWeight(project: Pick<Project, 'cargo'>): number {
  let total = 0;
  for (const row of project.cargo) if (row.weight !== null) total += row.weight * row.quantity;
  return total;
}

export type PlanState = 'calculating' | 'current' | 'stale' | 'missing';

/** Where the active project's plan stands. */
export function planState(calculating: boolean, stored: Plan | undefined, current: Plan | undefined): PlanState {
  if (calculating) return 'calculating';
  if (current !== undefined) return 'current';
  return stored !== undefined ? 'stale' : 'missing';
}
