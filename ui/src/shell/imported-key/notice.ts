// What the user is told after opening a file that carried an AI key.
import type { CredentialStatus } from '../../bridge';
import { msg } from '../../i18n';

export interface OpenedWorkspaceKeyResult {
  /** The notice of the opening itself, already a text to show. */
  notice: string;
  keyImported: boolean;
  credentialStatus?: CredentialStatus | null | undefined;
  errorCode?: string | undefined;
}

const notSaved: Readonly<Record<string, string>> = Object.freeze({
  vault_locked: msg('Ключ из файла не сохранён: хранилище системы заблокировано. Разблокируйте его и откройте файл снова. Сохранённый ключ не изменён.'),
  vault_unavailable: msg(
    'Ключ из файла не сохранён: защищённое хранилище системы недоступно. Откройте файл снова и выберите использование ключа только в этом сеансе. Сохранённый ключ не изменён.',
  ),
  vault_denied: msg(
    'Ключ из файла не сохранён: система не предоставила приложению доступ к хранилищу. Откройте файл снова и выберите использование ключа только в этом сеансе. Сохранённый ключ не изменён.',
  ),
  not_found: msg('Ключ из файла не сохранён: время ожидания истекло. Откройте файл снова. Сохранённый ключ не изменён.'),
});

function keyPart(result: OpenedWorkspaceKeyResult): string | null {
  if (result.errorCode !== undefined && !result.keyImported) {
    return Object.hasOwn(notSaved, result.errorCode)
      ? (notSaved[result.errorCode] as string)
      : msg('Не удалось подтвердить, сохранён ли ключ из файла. Проверьте состояние ключа в разделе «Личный ИИ».');
  }
  const status = result.credentialStatus;
  if (!status) return null;
  if (!result.keyImported) return msg('Ключ из файла не использован.');
  return status.storage === 'vault'
    ? msg('Ключ из файла сохранён в защищённом хранилище системы.')
    : msg('Ключ из файла действует до закрытия приложения.');
}

export function importedKeyNotice(result: OpenedWorkspaceKeyResult, translate: (key: string) => string): string {
  const key = keyPart(result);
  return [result.notice, key === null ? '' : translate(key)].filter((part) => part !== '').join(' ');
}
