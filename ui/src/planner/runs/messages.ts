// Texts of the planner's engine runs: their toasts and the labels of the
// buttons that start and stop them.
import { msg } from '../../i18n';

export const RUN_MESSAGES = {
  firstAddCargo: msg('Сначала добавьте груз'),
  placedSome: msg('Размещено {p0} из {p1}. Проверьте оставшиеся места.'),
  placedAll: msg('Все места размещены: {p0}'),
  calculationFailed: msg('Не удалось выполнить расчёт. Попробуйте ещё раз.'),
  searchInterrupted: msg('Поиск прерван. Текущий план сохранён.'),
  searchStopped: msg('Поиск остановлен. Текущий план сохранён.'),
  dataChanged: msg('Данные изменились. Запустите поиск заново.'),
  improvementAccepted: msg('Улучшение принято. Предыдущая раскладка сохранена в истории.'),
  axleBalancingApplied: msg('Балансировка по осям применена. Предыдущий план сохранён в истории.'),
} as const;

export const RUN_LABELS = {
  recalculate: msg('Пересчитать'),
  calculate: msg('Рассчитать загрузку'),
  cancel: msg('Отменить'),
  improve: msg('Улучшить раскладку'),
  improveTighter: msg('Попробовать плотнее'),
  attempts: msg('Проверено вариантов: {p0}'),
  stopSearch: msg('Остановить поиск'),
} as const;

/** Texts of the fleet search's planner side; the option checks' texts are the engine's own. */
export const FLEET_MESSAGES = {
  applied: msg('Транспорт и раскладка применены. Предыдущий план сохранён в истории.'),
  invalidConfiguration: msg('Некорректная конфигурация подбора транспорта'),
  checkPresets: msg('Проверьте типы транспорта: выберите доступные варианты без повторов в пределах ограничения.'),
  checkMaxVehicles: msg('Проверьте максимальное количество транспортных единиц для подбора.'),
  checkObjective: msg('Проверьте цель подбора, валюту и дату тарифов.'),
  checkRates: msg('Проверьте тарифы: неотрицательные суммы с точностью до цента.'),
  enterRate: msg('Укажите хотя бы один тариф, чтобы сравнить стоимость.'),
} as const;
