// What the page hears from outside the planner as window events: the cloud
// client's "repeat the action" and "account deleted", and the help page
// asked for from the shell.
import { useEffect } from 'react';
import { ACCOUNT_DELETED_EVENT, RETRY_REQUIRED_EVENT } from '../cloud';
import { msg } from '../i18n';
import type { Page, PlannerStore } from '../planner';
import { OPEN_HELP_EVENT } from '../shell';

export const RETRY_TEXT = msg('Сессия обновлена. Повторите действие: изменения не сохранены, оплата не списана.');
export const DELETED_TEXT = msg('Облачный аккаунт удалён. Локальные данные остаются на этом устройстве.');

type Notify = ReturnType<PlannerStore['getState']>['notify'];

/** Listens on `target` until the answer is called. */
export function listenForWindowEvents(target: EventTarget, notify: Notify, showPage: (page: Page) => void): () => void {
  const retry = () => notify(RETRY_TEXT, 'warning');
  const deleted = () => notify(DELETED_TEXT);
  const help = () => showPage('help');
  target.addEventListener(RETRY_REQUIRED_EVENT, retry);
  target.addEventListener(ACCOUNT_DELETED_EVENT, deleted);
  target.addEventListener(OPEN_HELP_EVENT, help);
  return () => {
    target.removeEventListener(RETRY_REQUIRED_EVENT, retry);
    target.removeEventListener(ACCOUNT_DELETED_EVENT, deleted);
    target.removeEventListener(OPEN_HELP_EVENT, help);
  };
}

export function useWindowEvents(store: PlannerStore, showPage: (page: Page) => void): void {
  useEffect(() => listenForWindowEvents(window, (...args) => store.getState().notify(...args), showPage), [store, showPage]);
}
