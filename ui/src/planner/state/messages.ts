// Texts of the write path and of the flows that run only through it.
import { msg } from '../../i18n';
import { WAIT_FOR_SAVING } from '../../workspace';

/** A write or request stopped because the workspace was restored meanwhile. */
export const WORKSPACE_CHANGED = msg('Рабочая область изменилась. Запрос остановлен.');

export const WRITE_MESSAGES = {
  waitForSaving: WAIT_FOR_SAVING,
  layoutRejected: msg('Изменение отклонено проверкой раскладки. Текущий план сохранён.'),
  originalDamaged: msg('Исходное хранилище повреждено. Сохраните JSON-копию перед восстановлением.'),
  workspaceChanged: WORKSPACE_CHANGED,
  otherTab: msg('Изменение не применено: данные изменены в другой вкладке. Сохраните JSON-копию и перезагрузите страницу.'),
  historyNotSaved: msg('Изменение не применено: не удалось сохранить историю. Скачайте JSON-копию истории и освободите место в браузере.'),
} as const;

export const FLOW_MESSAGES = {
  palletProjectChanged: msg('Проект изменился. Пересчитайте план поддонов.'),
  palletCargoChanged: msg('Состав груза изменился. Исходный груз сохранён.'),
  palletsSaved: msg('Поддоны сохранены. Рассчитайте их размещение в транспорте.'),
  catalogProjectChanged: msg('Проект изменился. Проверьте выбранные позиции каталога ещё раз.'),
  catalogNoEntries: msg('Выберите позиции общего каталога.'),
  catalogBadEntries: msg('Проверьте количество и состав выбранных позиций каталога.'),
  catalogFailed: msg('Не удалось добавить позиции общего каталога.'),
  catalogAdded: msg('Позиции общего каталога добавлены. Рассчитайте план загрузки.'),
  teamVersionOpen: msg('Общая версия открыта локально. Изменения не отправляются команде автоматически.'),
  sharedLinkNotSaved: msg('Версия открыта. Подключение к серверу не сохранено в браузере.'),
} as const;
