// What the recovery copy, the cloud sign-in and the AI key look like to the
// user: pure state-to-view mappings shared by the panels that show them. Every
// text is a catalogue key; the caller shows it through `translate`.
import { msg } from '../../i18n';

export type ViewTone = 'success' | 'info' | 'warning' | 'danger' | 'neutral';

// ---------------------------------------------------------------- recovery

export type RecoveryState = 'ready' | 'locked' | 'corrupt' | 'unavailable' | 'conflict';
export type RecoveryAction = 'unlock' | 'openOther' | 'exportOriginal' | 'retry' | 'saveAs' | 'reload' | 'startNew';

export interface RecoveryNoticeView {
  readonly tone: ViewTone;
  readonly title: string;
  readonly detail: string;
  readonly actions: readonly RecoveryAction[];
  readonly blocksEditing: boolean;
}

export const recoveryActionLabels: Readonly<Record<RecoveryAction, string>> = Object.freeze({
  unlock: msg('Ввести пароль'),
  openOther: msg('Открыть другой файл'),
  exportOriginal: msg('Сохранить исходную копию'),
  retry: msg('Прочитать ещё раз'),
  saveAs: msg('Сохранить как…'),
  reload: msg('Перечитать копию'),
  startNew: msg('Начать новый сеанс…'),
});

export function recoveryNoticeView(state: RecoveryState, hasOriginal: boolean): RecoveryNoticeView {
  switch (state) {
    case 'ready':
      return {
        tone: 'success',
        title: msg('Копия восстановления в порядке'),
        detail: msg('Последняя копия на этом устройстве прочитана и актуальна.'),
        actions: [],
        blocksEditing: false,
      };
    case 'locked':
      return {
        tone: 'info',
        title: msg('Копия восстановления зашифрована'),
        detail: msg('Введите пароль рабочей области, чтобы продолжить. Пароль не сохраняется на диск.'),
        actions: ['unlock', 'openOther'],
        blocksEditing: true,
      };
    case 'corrupt':
      return {
        tone: 'danger',
        title: msg('Не удалось прочитать копию восстановления'),
        detail: msg('Исходная копия оставлена без изменений. Сохраните её отдельно и откройте другой файл; новый сеанс начинайте только намеренно.'),
        // The original can only be saved when the host actually holds it.
        actions: hasOriginal ? ['exportOriginal', 'openOther', 'retry', 'startNew'] : ['openOther', 'retry', 'startNew'],
        blocksEditing: true,
      };
    case 'unavailable':
      return {
        tone: 'warning',
        title: msg('Копия восстановления недоступна'),
        detail: msg('Приложение не может записать копию на этом устройстве. Работа продолжается, но сохраняйте файл сами.'),
        actions: ['saveAs', 'retry'],
        blocksEditing: false,
      };
    case 'conflict':
      return {
        tone: 'warning',
        title: msg('Копия восстановления изменена в другом окне'),
        detail: msg('Другое окно или экземпляр приложения записали свою копию. Ничего не перезаписано: сохраните текущую работу в новый файл или перечитайте копию.'),
        actions: ['saveAs', 'reload'],
        blocksEditing: false,
      };
  }
}

// ---------------------------------------------------------------- cloud

export type CloudAccountState =
  | 'guest'
  | 'offline'
  | 'signingIn'
  | 'emailUnconfirmed'
  | 'totpRequired'
  | 'verifying'
  | 'active'
  | 'expired'
  | 'unavailable'
  | 'disabled';

export type CloudAction = 'signIn' | 'signUp' | 'retry' | 'checkAgain' | 'signOut' | 'continueLocal';

export interface CloudAccountInputs {
  readonly featureEnabled: boolean;
  readonly session: 'signedOut' | 'provisional' | 'signedIn';
  readonly network: 'online' | 'offline';
  readonly busy?: boolean;
  readonly mfaRequired?: boolean;
  readonly emailUnconfirmed?: boolean;
  readonly expired?: boolean;
  readonly serviceUnavailable?: boolean;
}

export interface CloudAccountView {
  readonly state: CloudAccountState;
  readonly tone: ViewTone;
  readonly title: string;
  readonly detail: string;
  readonly actions: readonly CloudAction[];
  readonly dataAccess: boolean;
}

export const cloudActionLabels: Readonly<Record<CloudAction, string>> = Object.freeze({
  signIn: msg('Войти'),
  signUp: msg('Создать аккаунт на сайте'),
  retry: msg('Повторить'),
  checkAgain: msg('Проверить ещё раз'),
  signOut: msg('Выйти…'),
  continueLocal: msg('Продолжить на этом устройстве'),
});

export function cloudAccountState(inputs: CloudAccountInputs): CloudAccountState {
  if (!inputs.featureEnabled) return 'disabled';
  // A provisional session is already past the password; only the check remains,
  // and that holds even while the network is gone.
  if (inputs.session === 'provisional') return 'verifying';
  if (inputs.network === 'offline') return 'offline';
  if (inputs.busy === true) return 'signingIn';
  if (inputs.session === 'signedIn') return inputs.mfaRequired === true ? 'totpRequired' : 'active';
  if (inputs.emailUnconfirmed === true) return 'emailUnconfirmed';
  if (inputs.expired === true) return 'expired';
  if (inputs.serviceUnavailable === true) return 'unavailable';
  return 'guest';
}

type CloudViewBody = Omit<CloudAccountView, 'state'>;

const cloudViews: Readonly<Record<CloudAccountState, CloudViewBody>> = Object.freeze({
  guest: {
    tone: 'neutral',
    title: msg('Облако не подключено'),
    detail: msg('Расчёт, 3D, файлы и PDF работают без входа. Облако нужно только для синхронизации, копий и защищённых 3D-ссылок.'),
    actions: ['signIn', 'signUp'],
    dataAccess: false,
  },
  offline: {
    tone: 'neutral',
    title: msg('Нет подключения к сети'),
    detail: msg('Пока нет сети, облако недоступно. Это не ошибка пароля. Локальная работа и файлы не затронуты.'),
    actions: ['retry'],
    dataAccess: false,
  },
  signingIn: {
    tone: 'info',
    title: msg('Выполняется вход…'),
    detail: msg('Дождитесь ответа сервера. Пароль и код отправляются один раз и автоматически не повторяются.'),
    actions: [],
    dataAccess: false,
  },
  emailUnconfirmed: {
    tone: 'warning',
    title: msg('Электронная почта ещё не подтверждена'),
    detail: msg('Откройте письмо и подтвердите адрес на сайте, затем вернитесь сюда и войдите в приложении.'),
    actions: ['signIn'],
    dataAccess: false,
  },
  totpRequired: {
    tone: 'info',
    title: msg('Нужен код из приложения-аутентификатора'),
    detail: msg('Введите шестизначный код из приложения-аутентификатора, чтобы завершить вход.'),
    actions: [],
    dataAccess: false,
  },
  verifying: {
    tone: 'info',
    title: msg('Проверка входа…'),
    detail: msg('Сервер принял вход, но проверка ещё не завершена. Облачные данные откроются после проверки. Вводить пароль или код заново не нужно.'),
    actions: ['checkAgain'],
    dataAccess: false,
  },
  active: {
    tone: 'success',
    title: msg('Облако подключено'),
    detail: msg('Доступны синхронизация, копии и защищённые ссылки. Вход не выгружает ваши проекты: каждое действие вы выбираете сами.'),
    actions: ['signOut'],
    dataAccess: true,
  },
  expired: {
    tone: 'warning',
    title: msg('Срок действия входа истёк'),
    detail: msg('Войдите снова. Локальные проекты и файлы не затронуты.'),
    actions: ['signIn'],
    dataAccess: false,
  },
  unavailable: {
    tone: 'warning',
    title: msg('Сервис временно недоступен'),
    detail: msg('Сервер сейчас не отвечает. Это не значит, что пароль неверен. Локальная работа продолжается.'),
    actions: ['retry'],
    dataAccess: false,
  },
  disabled: {
    tone: 'neutral',
    title: msg('Вход недоступен'),
    detail: msg('В этой сборке облако не настроено. Все локальные функции работают.'),
    actions: ['continueLocal'],
    dataAccess: false,
  },
});

export function cloudAccountView(state: CloudAccountState): CloudAccountView {
  return { state, ...cloudViews[state] };
}

// ---------------------------------------------------------------- AI key

export type CredentialStorage = 'vault' | 'session' | 'none';
/** The effective credential-store state: "available" only when it also persists. */
export type EffectiveVaultState = 'available' | 'locked' | 'denied' | 'unavailable';

export interface CredentialViewInputs {
  readonly configured: boolean;
  readonly storage: CredentialStorage;
  readonly vault: EffectiveVaultState;
}

export interface CredentialKeyView {
  readonly tone: ViewTone;
  readonly title: string;
  readonly detail: string;
  readonly canRemember: boolean;
  readonly canRemove: boolean;
}

function storeNote(vault: EffectiveVaultState): string {
  switch (vault) {
    case 'locked':
      return msg('Системное хранилище заблокировано: разблокируйте его, чтобы запомнить ключ. Пока ключ можно хранить только до закрытия приложения.');
    case 'unavailable':
      return msg('Защищённое системное хранилище недоступно. Ключ можно хранить только до закрытия приложения; на диск он не записывается.');
    case 'denied':
      return msg('Система не дала приложению доступ к хранилищу. Ключ можно хранить только до закрытия приложения; на диск он не записывается.');
    case 'available':
      return msg('По умолчанию ключ действует до закрытия приложения. Отдельно можно выбрать, чтобы он запоминался в защищённом системном хранилище.');
  }
}

export function credentialView(inputs: CredentialViewInputs): CredentialKeyView {
  const canRemember = inputs.vault === 'available';
  if (inputs.configured && inputs.storage === 'vault') {
    return {
      tone: 'success',
      title: msg('Ключ сохранён в системном хранилище'),
      detail: msg('Приложение использует его для запросов к ИИ. Ключ нельзя показать или скопировать; его можно только заменить или удалить.'),
      canRemember,
      canRemove: true,
    };
  }
  if (inputs.configured) {
    return { tone: 'info', title: msg('Ключ действует до закрытия приложения'), detail: storeNote(inputs.vault), canRemember, canRemove: true };
  }
  return { tone: 'neutral', title: msg('Ключ OpenRouter не задан'), detail: storeNote(inputs.vault), canRemember, canRemove: false };
}

// ---------------------------------------------------------------- key shape

/** The published prefix of the model service's keys. */
export const PROVIDER_KEY_PREFIX = 'sk-or-v1-';
export const PROVIDER_KEY_MAX_LENGTH = 500;
const KEY_BODY = /^[A-Za-z0-9_-]{8,}$/;

export function isProviderKeyShape(text: string): boolean {
  // The length bound counts the text as pasted, blanks included.
  if (typeof text !== 'string' || text.length > PROVIDER_KEY_MAX_LENGTH) return false;
  const trimmed = text.trim();
  return trimmed.startsWith(PROVIDER_KEY_PREFIX) && KEY_BODY.test(trimmed.slice(PROVIDER_KEY_PREFIX.length));
}

// ---------------------------------------------------------------- stale records

export type StaleRecordKind = 'key' | 'login';

export interface StaleRecordNotice {
  readonly text: string;
  readonly repeat: { readonly label: string } | null;
}

export function staleRecordNotice(kind: StaleRecordKind, marker: string | null | undefined): StaleRecordNotice | null {
  if (marker === undefined || marker === null) return null;
  const pending = marker === 'pending';
  if (kind === 'key') {
    return pending
      ? { text: msg('Старая запись ключа ещё не удалена из системного хранилища: оно заблокировано или недоступно. Приложение её не использует и удалит, когда хранилище будет разблокировано.'), repeat: null }
      : {
          text: msg('Не удалось удалить старую запись ключа из системного хранилища. До перезапуска приложение её не использует, но после перезапуска она может появиться снова. Когда хранилище будет разблокировано, повторите удаление.'),
          repeat: { label: msg('Повторить удаление') },
        };
  }
  return pending
    ? { text: msg('Сохранённый вход ещё не удалён из системного хранилища: оно заблокировано или недоступно. Приложение его не использует и удалит, когда хранилище будет разблокировано.'), repeat: null }
    : {
        text: msg('Не удалось удалить сохранённый вход из системного хранилища. До перезапуска приложение его не использует, но после перезапуска он может появиться снова. Когда хранилище будет разблокировано, повторите выход.'),
        repeat: { label: msg('Повторить выход') },
      };
}
