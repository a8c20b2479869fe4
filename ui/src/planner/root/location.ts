// The page address: which page the planner starts on, and the "#linkport"
// fragment kept in step with the freight page without new history entries.
import { isTeamStartLocation } from '../../team-server';
import type { Page } from '../state';

export const LINKPORT_HASH = '#linkport';

export function isLinkportHash(hash: string = window.location.hash): boolean {
  return hash === LINKPORT_HASH;
}

/** Sets or clears the "#linkport" fragment in place: the history keeps its length. */
export function setLinkportHash(on: boolean): void {
  if (on === isLinkportHash()) return;
  const { pathname, search } = window.location;
  window.history.replaceState(window.history.state, '', pathname + search + (on ? LINKPORT_HASH : ''));
}

export function startPage(location: { hash: string; search: string } = window.location): Page {
  if (isLinkportHash(location.hash)) return 'linkport';
  return isTeamStartLocation(location) ? 'team' : 'planner';
}

/** The 3D editor opens at start when the address asks for it. */
export function editorRequested(search: string = window.location.search): boolean {
  return new URLSearchParams(search).get('editor') === '1';
}
