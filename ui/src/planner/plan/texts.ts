// Texts of the visualization card.
import { msg } from '../../i18n';

export const CARD_TEXTS = {
  heading: msg('План размещения'),
  editor: msg('3D-редактор'),
  fromAbove: msg('Сверху'),
  vehicle: msg('Машина'),
  container: msg('Контейнер'),
  units: msg('{p0} мест'),
  loading3d: msg('Загрузка 3D…'),
  calculating: msg('Подбираем места для грузов…'),
  needsRecalculation: msg('План требует пересчёта'),
  empty: msg('Здесь появится ваша загрузка'),
  checking: msg('Проверяем размеры, опору и правила размещения.'),
  floorMismatch: msg('Сохранённая раскладка не подтверждает приоритет пола. Пересчитайте её.'),
  changed: msg('Данные изменились. Пересчитайте загрузку.'),
  start: msg('Добавьте груз, выберите транспорт и нажмите «Рассчитать загрузку».'),
  placeManually: msg('Разместить груз вручную'),
  names: msg('Названия грузов'),
  namesTitle: msg('Показать названия'),
  dimensions: msg('Показать размеры'),
  dimensionsTitle: msg('Размеры контейнера'),
  zoomIn: msg('Приблизить'),
  zoomOut: msg('Отдалить'),
  reset: msg('Сбросить камеру'),
  resetTitle: msg('Сбросить вид'),
  fullScreen: msg('Полный экран'),
  hintWalk: msg('WASD — движение · Q/E — высота · правая кнопка — обзор'),
  hint3d: msg('Перетаскивайте мышью · колесо — масштаб · щелчок по грузу'),
  hintPlan: msg('Щёлкните место, чтобы увидеть подробности · верхние грузы показаны поверх нижних'),
  buildFromScratch: msg('Собрать с нуля'),
} as const;

export const VIEW_TEXTS = {
  perspective: msg('Перспектива'),
  top: msg('Сверху'),
  side: msg('Сбоку'),
  door: msg('Со стороны двери'),
  firstPerson: msg('От первого лица'),
} as const;

export const FIGURE_TEXTS = {
  fill: msg('Заполнение'),
  volume: msg('Объём груза'),
  mass: msg('Вес груза'),
  notSet: msg('Не задан'),
  byWeight: msg('По весу'),
  payloadFull: msg('{p0}% грузоподъёмности'),
  payloadSimple: msg('{p0}% от грузоподъёмности'),
  center: msg(
    'Расчётный центр тяжести груза в контейнере {p0}: X {p1} · Y {p2} · Z {p3} см. Цель по полу: {p4} / {p5} см; отклонение {p6} см. Для мест без заданного центра тяжести принята равномерная плотность.',
  ),
} as const;

export const PLAYBACK_TEXTS = {
  heading: msg('Порядок загрузки'),
  counter: msg('{p0} / {p1} мест'),
  afterCalculation: msg('После расчёта'),
  groups: msg('Воспроизведение группами по {p0} мест'),
  play: msg('Воспроизвести загрузку'),
  pause: msg('Приостановить загрузку'),
  previous: msg('Предыдущее место'),
  next: msg('Следующее место'),
  step: msg('Шаг загрузки'),
  all: msg('Все'),
  onFloor: msg('на пол'),
  onSupport: msg('на опору'),
} as const;

export const SELECTION_TEXTS = {
  placed: msg('Место {p0} · шаг {p1} · X {p2} / Y {p3} / Z {p4} см'),
  row: msg('{p0} мест · {p1}'),
  weightNotSet: msg('вес не задан'),
  weight: msg('{p0} кг/место'),
  editCargo: msg('Изменить груз'),
  position: msg('Положение'),
  pin: msg('Закрепить'),
  unpin: msg('Снять закрепление.'),
  clear: msg('Снять выделение.'),
} as const;
