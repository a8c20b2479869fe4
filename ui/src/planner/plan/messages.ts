// Texts of the plan flows that are shown as toasts or refusals.
import { msg } from '../../i18n';

export const PLAN_MESSAGES = {
  supportRefused: msg('Нельзя снять опору отдельно от верхнего места. Сначала снимите верхнее закрепление.'),
  unpinned: msg('Закрепление снято'),
  pinned: msg('Положение закреплено. Всего закреплено мест: {p0}'),
  invalidPosition: msg('Недопустимое положение'),
  positionSaved: msg('Положение сохранено. Порядок загрузки обновлён.'),
  manualSaved: msg('Ручная загрузка сохранена.'),
  planChanged: msg('План изменился. Откройте редактор заново.'),
  buildStarted: msg('Контейнеры очищены. Выберите груз и разместите его в сцене. Предыдущая загрузка сохранена в истории.'),
  buildFailed: msg('Не удалось начать ручную загрузку.'),
  fullScreenRefused: msg('Полноэкранный режим недоступен в этом браузере'),
} as const;
