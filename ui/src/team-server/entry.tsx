// How the app enters the team server page: the start locations that
// open it directly, the entry button, and the lazily loaded page itself.
import { lazy } from 'react';
import { translate } from '../i18n';
import './entry.css';

export interface StartLocation {
  hash: string;
  search: string;
}

/** Whether the interface starts on the team page: an invitation or set-up fragment, or a `load` query. */
export function isTeamStartLocation({ hash, search }: StartLocation): boolean {
  return hash.includes('setup=') || hash.includes('invite=') || new URLSearchParams(search).has('load');
}

/** Drops a "#linkport" fragment from the location, keeping the rest and the history length. */
export function dropLinkportFragment(): void {
  if (window.location.hash !== '#linkport') return;
  window.history.replaceState(window.history.state, '', window.location.pathname + window.location.search);
}

/** The page, in its own chunk: it loads only when first entered. */
export const LazyTeamWorkspace = lazy(() => import('./TeamWorkspace').then((module) => ({ default: module.TeamWorkspace })));

export function TeamEntryButton({ onEnter }: { onEnter: () => void }) {
  return (
    <button
      type="button"
      className="team-entry"
      data-testid="team-entry"
      title={translate('Отдельный вход на вашем сервере')}
      onClick={onEnter}
    >
      {translate('Собственный сервер команды')}
    </button>
  );
}
