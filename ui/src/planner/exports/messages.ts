// Texts of the export menu, the simple result's export buttons and the
// document language choices.
import { msg } from '../../i18n';

export const EXPORT_TEXTS = {
  menu: msg('Экспорт'),
  progress: msg('Инструкция {p0}/{p1}'),
  building: msg('Документ готовится в фоне…'),
  buildingStage: msg('Документ готовится в фоне: этап {p0} из {p1}'),
  documentLanguage: msg('Язык документов'),
  sameAsInterface: msg('Как в интерфейсе'),
  languageHint: msg('Язык интерфейса — ваш, язык инструкции — для вашей бригады.'),
  secondLanguage: msg('Второй язык инструкции'),
  noSecondLanguage: msg('Без второго языка'),
  planPdf: msg('План загрузки · PDF'),
  planPdfHint: msg('Схема, груз и порядок загрузки'),
  needsPlan: msg('Сначала рассчитайте текущий план.'),
  instructionsPdf: msg('Инструкция по загрузке · PDF'),
  instructionsPdfHint: msg('Крупные схемы этапов и отметки загрузки'),
  labelsPdf: msg('Этикетки поддонов · PDF'),
  labelsPdfHint: msg('Схемы, состав и назначенное место в транспорте'),
  branding: msg('Логотип и реквизиты в PDF'),
  share: msg('Поделиться по ссылке'),
  projectJson: msg('Проект · JSON'),
  projectJsonHint: msg('Резервная копия для переноса'),
  cargoCsv: msg('Список груза · CSV'),
  otherFormats: msg('Другие форматы и действия'),
  documentSettings: msg('Настройки документов'),
  done: msg('Готово'),
} as const;

export const EXPORT_MESSAGES = {
  signInToShare: msg('Войдите в облако, чтобы поделиться планом.'),
  brandingSaved: msg('Профиль компании сохранён.'),
} as const;

/** Per document: the toast of a browser download and the fallback of a thrown failure. */
export const PDF_MESSAGES = {
  plan: { downloaded: msg('PDF-отчёт скачан'), failed: msg('Не удалось создать PDF') },
  instructions: { downloaded: msg('Инструкция по загрузке скачана'), failed: msg('Не удалось создать инструкцию по загрузке') },
  labels: { downloaded: msg('Этикетки поддонов скачаны'), failed: msg('Не удалось создать этикетки поддонов.') },
} as const;
