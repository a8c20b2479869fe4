// The interface's own sentence for each error code. A failed host command
// carries a code; the user sees what happened and what was kept, never the
// host's message.
import { msg } from '../../i18n';

const GENERAL = msg('Операция не выполнена. Ваши данные не изменены.');
const WRONG_PASSWORD = msg('Неверный пароль или повреждённый файл рабочей области. Ваши данные не изменились.');
const CORRUPT = msg('Файл повреждён или не является рабочей областью Quillabrandt. Текущая работа не изменена.');
const NEWER_VERSION = msg('Файл создан более новой версией Quillabrandt. Обновите приложение; текущая работа не изменена.');
const ANSWER_REFUSED = msg('Ответ сервера не принят. Ваши данные не изменены.');

/** Codes of the interface's own workspace codec; the host never sends them. */
export const CODEC_ERROR_CODES = Object.freeze(['wrong_password', 'corrupt', 'unsupported_version'] as const);

// Keyed by the bridge contract's codes (contract.json) and the codec's; the
// tests hold it to them.
const sentences: Readonly<Record<string, string>> = Object.freeze({
  unsupported: msg('Эта функция недоступна в вашей версии приложения.'),
  incompatible_bridge: msg('Версия приложения устарела. Обновите приложение; локальная работа доступна.'),
  invalid_request: GENERAL,
  internal: GENERAL,
  not_found: msg('Файл не найден. Возможно, он был перемещён или удалён.'),
  permission_denied: msg('Нет доступа к выбранной папке или файлу. Выберите другое место.'),
  file_too_large: msg('Файл рабочей области должен быть меньше 75 МиБ.'),
  file_changed: msg('Другая программа изменила этот файл. Используйте «Сохранить как», чтобы сохранить обе копии.'),
  file_locked: msg('Файл используется другой программой. Закройте её и повторите попытку.'),
  disk_full: msg('Недостаточно места на диске. Файл не изменён.'),
  write_failed: msg('Не удалось записать файл. Исходный файл не изменён.'),
  replace_failed: msg('Не удалось заменить файл. Исходный файл не изменён.'),
  invalid_extension: msg('Выберите файл .quillabrandt или .json.'),
  symlink_refused: msg('Это ярлык или ссылка на файл. Выберите сам файл.'),
  invalid_name: msg('Недопустимое имя файла. Удалите символы, обозначающие папки.'),
  file_password: WRONG_PASSWORD,
  file_corrupt: CORRUPT,
  file_unsupported: NEWER_VERSION,
  recovery_conflict: msg('Копия восстановления изменилась в другом окне. Ничего не перезаписано.'),
  recovery_corrupt: msg('Не удалось прочитать копию восстановления. Исходная копия оставлена без изменений.'),
  recovery_unavailable: msg('Копия восстановления недоступна на этом устройстве.'),
  recovery_locked: msg('Копия восстановления зашифрована. Введите пароль рабочей области.'),
  vault_unavailable: msg('Защищённое хранилище системы недоступно. Ключ действует только до закрытия приложения.'),
  vault_locked: msg('Хранилище системы заблокировано. Разблокируйте его и повторите попытку.'),
  vault_denied: msg('Система не предоставила приложению доступ к хранилищу. Ключ действует только до закрытия приложения.'),
  credential_missing: msg('Ключ OpenRouter не задан.'),
  credential_invalid: msg('Провайдер не принял ключ OpenRouter. Проверьте ключ и вставьте его снова.'),
  network: msg('Нет связи с сервером. Проверьте подключение к сети; ваши данные не изменены.'),
  timeout: msg('Сервер не ответил вовремя. Ваши данные не изменены; повторите попытку позже.'),
  aborted: msg('Операция остановлена. Ваши данные не изменены.'),
  redirect_refused: ANSWER_REFUSED,
  request_too_large: msg('Данные слишком велики для отправки. Ничего не отправлено.'),
  response_too_large: msg('Ответ сервера слишком велик и не принят. Ваши данные не изменены.'),
  malformed_response: ANSWER_REFUSED,
  route_not_allowed: msg('Это действие не поддерживается в приложении.'),
  insecure_transport: msg('Не удалось установить защищённое соединение. Ваши данные не изменены.'),
  epoch_superseded: msg('Вход изменился во время операции. Повторите действие; ничего не записано.'),
  unknown_actor: msg('Сначала проверьте вход в Cloud.'),
  actor_mismatch: msg('Вы вошли в другую учётную запись. Операция остановлена; ничего не записано.'),
  auth_pending_check_required: msg('Сначала проверьте вход. Повторно вводить пароль или код не нужно.'),
  session_busy: msg('Предыдущая операция входа ещё выполняется. Подождите и повторите попытку.'),
  ai_busy: msg('ИИ ещё отвечает на предыдущее сообщение.'),
  ai_limit: msg('Запрос превышает ваши лимиты ИИ. Платный запрос не отправлен.'),
  wrong_password: WRONG_PASSWORD,
  corrupt: CORRUPT,
  unsupported_version: NEWER_VERSION,
});

/**
 * The source text of the sentence for `code` (callers translate it); the
 * general sentence for a code the table does not name. Only the table's own
 * entries count, so "constructor" or "toString" are unknown codes too.
 */
export function hostErrorMessage(code: string | null | undefined): string {
  const sentence = typeof code === 'string' && Object.hasOwn(sentences, code) ? sentences[code] : undefined;
  return sentence ?? GENERAL;
}

export const hostErrorText = hostErrorMessage;
