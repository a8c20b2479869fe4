// The cloud team window's tabs and their entry requests. The organisation
// routes behind them are not admitted by the cloud route table, so every
// entry request is refused before it reaches the host and the tab shows its
// failure text. Nothing here is stored: the window starts empty every time.
import { CloudHttpError, isAbort, type CloudRequestOptions } from '../cloud';
import { msg } from '../i18n';

export type TeamRole = 'owner' | 'editor' | 'viewer' | 'loader';

/** The selected cloud space the window works in. */
export interface TeamOrgContext {
  readonly organization: string;
  readonly userId: string;
  readonly role: string;
}

export type TeamTab = 'plans' | 'catalog' | 'warehouse' | 'analytics' | 'agents' | 'apiKeys';

export const TAB_TITLES: Readonly<Record<TeamTab, string>> = {
  plans: msg('Общие планы'),
  catalog: msg('Общий каталог'),
  warehouse: msg('Погрузка на складе'),
  analytics: msg('Аналитика погрузок'),
  agents: msg('Агенты'),
  apiKeys: msg('API-ключи'),
};

/** The tabs a role sees, the first one first; the audit log needs capabilities that are never read here. */
export function tabsFor(role: string): readonly TeamTab[] {
  if (role === 'loader') return ['warehouse'];
  const tabs: TeamTab[] = ['plans', 'catalog', 'warehouse'];
  if (role === 'owner' || role === 'editor') tabs.push('analytics', 'agents');
  if (role === 'owner') tabs.push('apiKeys');
  return tabs;
}

export const TEAM_TEXT = {
  teamFailed: msg('Не удалось выполнить командную операцию. Ваш локальный проект сохранён.'),
  loadingFailed: msg('Облачная операция не выполнена. Очередь сохранена; проверьте подключение и настройки хранилища фото.'),
  badRange: msg('Укажите корректный диапазон дат в UTC.'),
  proposalFailed: msg('Действие с предложением агента не выполнено. Обновите список и попробуйте снова.'),
  journalFailed: msg('Не удалось загрузить журнал агента. Попробуйте снова.'),
  keysFailed: msg('Операция с API-ключом не выполнена. Обновите список и проверьте доступ.'),
  widgetsFailed: msg('Не удалось выполнить действие с виджетом. Проверьте доступ и повторите.'),
} as const;

export type TeamRequest = (path: string, options?: CloudRequestOptions) => Promise<unknown>;

/** One entry read: running, or ended with the tab's failure text (null: it answered). */
export type EntryState = { readonly kind: 'idle' } | { readonly kind: 'running' } | { readonly kind: 'failed'; readonly message: string } | { readonly kind: 'answered' };

const day = (at: Date) => at.toISOString().slice(0, 10);

/** The default analytics period: the last 30 days in UTC, today included. */
export function defaultPeriod(now: Date, days = 30): { from: string; to: string } {
  const from = new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate() - (days - 1)));
  return { from: day(from), to: day(now) };
}

/** The entry request of each tab and the text its failure shows. */
export function entryOf(tab: TeamTab, extra: { online?: boolean; period?: { from: string; to: string } } = {}): {
  paths: readonly string[];
  failure: (error: unknown) => string;
} {
  switch (tab) {
    case 'plans':
    case 'catalog':
      return { paths: ['/team/capabilities'], failure: () => TEAM_TEXT.teamFailed };
    case 'warehouse':
      // Offline, the tab reads the device's cache of loading contexts, which holds nothing here.
      return { paths: extra.online === false ? [] : ['/loading/projects'], failure: () => TEAM_TEXT.loadingFailed };
    case 'analytics': {
      const period = extra.period ?? defaultPeriod(new Date());
      const query = new URLSearchParams({ from: period.from, to: period.to });
      return {
        paths: [`/loading/analytics?${query.toString()}`],
        failure: (error) => (error instanceof CloudHttpError && error.status === 400 ? TEAM_TEXT.badRange : TEAM_TEXT.teamFailed),
      };
    }
    case 'agents':
      return { paths: ['/agents/proposals', '/agents/runs'], failure: () => TEAM_TEXT.journalFailed };
    case 'apiKeys':
      return { paths: ['/api-keys'], failure: () => TEAM_TEXT.keysFailed };
  }
}

/** Runs the given reads for the organisation; the first failure gives the text. */
export async function readEntry(request: TeamRequest, organization: string, paths: readonly string[], failure: (error: unknown) => string, signal?: AbortSignal): Promise<EntryState | null> {
  try {
    for (const path of paths) await request(path, { organization, ...(signal ? { signal } : {}) });
    return { kind: 'answered' };
  } catch (error) {
    if (isAbort(error)) return null;
    return { kind: 'failed', message: failure(error) };
  }
}
