// The account menu's label, status line and items, the menu's keys, and the
// two sign-out choices with their failure texts.
import { msg } from '../i18n';
import { isAbort } from './request';
import type { CloudSessionState } from './store';

export const accountTexts = Object.freeze({
  signIn: msg('Войти'),
  checking: msg('Проверяем аккаунт…'),
  offline: msg('Не удаётся подключиться к аккаунту'),
  unconfigured: msg('Аккаунт недоступен'),
  complete: msg('Завершить вход'),
  account: msg('Аккаунт'),
  unavailableHere: msg('Аккаунты на этом сайте недоступны'),
  signedIn: msg('Вы вошли'),
  signedOut: msg('Вы не вошли'),
  openAccount: msg('Открыть аккаунт'),
  checkAgain: msg('Проверить ещё раз'),
  logOut: msg('Выйти'),
});

export type AccountMenuItem = 'open' | 'check' | 'logOut';

export interface AccountMenuView {
  /** A catalogue key, or the e-mail itself (`labelIsEmail`). */
  readonly label: string;
  readonly labelIsEmail: boolean;
  readonly initial: string | null;
  readonly email: string | null;
  readonly status: string;
  /** Signed out, the button opens the panel directly. */
  readonly opensPanel: boolean;
  readonly items: readonly { readonly id: AccountMenuItem; readonly label: string }[];
}

export function accountMenuView(store: CloudSessionState, stepPending: boolean): AccountMenuView {
  const email = store.user?.email ?? null;
  const offline = store.status === 'offline';
  const unconfigured = store.status === 'unconfigured';
  let label: string = accountTexts.account;
  let labelIsEmail = false;
  if (store.status === 'signedOut') label = accountTexts.signIn;
  else if (store.status === 'checking') label = accountTexts.checking;
  else if (offline) label = accountTexts.offline;
  else if (unconfigured) label = accountTexts.unconfigured;
  else if (stepPending) label = accountTexts.complete;
  else if (email) {
    label = email;
    labelIsEmail = true;
  }
  const status =
    store.status === 'checking'
      ? accountTexts.checking
      : offline
        ? accountTexts.offline
        : unconfigured
          ? accountTexts.unavailableHere
          : stepPending && store.user
            ? accountTexts.complete
            : store.user
              ? accountTexts.signedIn
              : accountTexts.signedOut;
  const items: { id: AccountMenuItem; label: string }[] = [{ id: 'open', label: stepPending && store.user ? accountTexts.complete : accountTexts.openAccount }];
  if (offline || unconfigured) items.push({ id: 'check', label: accountTexts.checkAgain });
  if (store.user) items.push({ id: 'logOut', label: accountTexts.logOut });
  return {
    label,
    labelIsEmail,
    initial: store.status === 'signedIn' && email ? email.charAt(0).toUpperCase() : null,
    email,
    status,
    opensPanel: store.status === 'signedOut',
    items,
  };
}

/** Where a key moves the focus in a menu of `count` items: an index, or leave it. */
export function menuKey(key: string, index: number, count: number): number | 'close' | 'leave' | null {
  if (count === 0) return key === 'Escape' ? 'close' : null;
  switch (key) {
    case 'ArrowDown':
      return (index + 1) % count;
    case 'ArrowUp':
      return (index - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    case 'Escape':
      return 'close';
    case 'Tab':
      return 'leave';
    default:
      return null;
  }
}

export const signOutTexts = Object.freeze({
  title: msg('Выйти из облака?'),
  lead: msg('Это два разных действия. Ни одно из них не удаляет ваши локальные проекты и файлы.'),
  forgetTitle: msg('Забыть вход на этом компьютере'),
  forgetDetail: msg('Удаляет сохранённый вход из приложения. Сервер об этом не узнаёт, поэтому вход на сервере действует, пока не истечёт. Сеть не нужна.'),
  forget: msg('Забыть вход здесь'),
  serverTitle: msg('Выйти на сервере'),
  serverDetail: msg('Завершает вход на сервере. По правилам сервиса это может завершить и другие ваши входы, в том числе в браузере и на других компьютерах. Нужна сеть.'),
  server: msg('Выйти на сервере'),
  cancel: msg('Отмена'),
  forgetFailed: msg('Не удалось удалить сохранённый вход. Попробуйте ещё раз.'),
  serverFailed: msg('Не удалось выйти. Проверьте подключение и попробуйте ещё раз.'),
});

export type SignOutChoice = 'forget' | 'server';

export interface SignOutPorts {
  forgetDevice(reason: string): Promise<unknown>;
  signOut(): Promise<unknown>;
}

/** Runs one choice; null closes the dialog, a text keeps it open. */
export async function runSignOut(choice: SignOutChoice, ports: SignOutPorts): Promise<string | null> {
  try {
    if (choice === 'forget') await ports.forgetDevice('user');
    else await ports.signOut();
    return null;
  } catch (error) {
    // A superseded answer: the sign-in changed meanwhile and the store follows it.
    if (isAbort(error)) return null;
    return choice === 'forget' ? signOutTexts.forgetFailed : signOutTexts.serverFailed;
  }
}
