// What the page hears from outside the planner as window events: the cloud
// client's "repeat the action" and "account deleted", and the help page
// asked for from the shell.
import { useEffect } from 'react';
import { ACCOUNT_DELETED_EVENT, RETRY_REQUIRED_EVENT } from '../cloud';
import { msg } from '../i18n';
import type { Page, PlannerStore } from '../planner';
import { OPEN_HELP_EVENT } from '../shell';

const RETRY_TEXT = msg('Сессия обновлена. Повторите действие: изменения не сохранены, оплата не списана.');
const DELETED_TEXT = msg('Облачный аккаунт удалён. Локальные данные остаются на этом устройстве.');

export function useWindowEvents(store: PlannerStore, showPage: (page: Page) => void): void {
  useEffect(() => {
    const retry = () => store.getState().notify(RETRY_TEXT, 'warning');
    const deleted = () => store.getState().notify(DELETED_TEXT);
    const help = () => showPage('help');
    window.addEventListener(RETRY_REQUIRED_EVENT, retry);
    window.addEventListener(ACCOUNT_DELETED_EVENT, deleted);
    window.addEventListener(OPEN_HELP_EVENT, help);
    return () => {
      window.removeEventListener(RETRY_REQUIRED_EVENT, retry);
      window.removeEventListener(ACCOUNT_DELETED_EVENT, deleted);
      window.removeEventListener(OPEN_HELP_EVENT, help);
    };
  }, [store, showPage]);
}
