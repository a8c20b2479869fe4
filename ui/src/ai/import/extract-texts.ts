// Texts of reading a document on the device and of sending it, kept as source keys.
import { msg } from '../../i18n';

export const EXTRACT_TEXTS = {
  fileSize: msg('Файл должен быть размером от 1 байта до 10 МБ.'),
  notPdf: msg('Файл не является PDF.'),
  splitPdf: msg('Разделите PDF: за один импорт поддерживается до 20 страниц.'),
  splitScan: msg('Разделите скан: за один импорт поддерживается до 6 изображений.'),
  tooMuchText: msg('Разделите документ: в нём слишком много текста.'),
  imageTooLarge: msg('Изображение слишком большое.'),
  tooManySheets: msg('В таблице слишком много листов.'),
  sheetTooLarge: msg('Таблица слишком большая: поддерживается до 500 строк и 100 столбцов.'),
  notText: msg('Файл не является текстовым.'),
  unsupportedKind: msg('Поддерживаются PDF, XLSX, CSV, TXT, PNG, JPEG и WebP.'),
  resolutionTooHigh: msg('Разрешение изображения слишком высокое. Уменьшите его размеры.'),
  imageUnreadable: msg('Не удалось прочитать изображение.'),
  importRejected: msg('OpenRouter отклонил импорт. Проверьте расход перед повторной отправкой.'),
  responseIncomplete: msg('Ответ импорта неполный. Груз не изменён; автоматического повтора нет.'),
} as const;

/** A send whose answer cannot be used; the message is a source text. */
export class ImportSendError extends Error {
  override readonly name = 'ImportSendError';
}
