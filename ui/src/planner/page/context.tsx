// What the app hands to its page: the write ports, the runs, the
// edit-blocked state of the session and the few root flows the page starts.
import { createContext, useContext } from 'react';
import type { Project } from '../../engine';
import type { WritePorts } from '../state';

export interface PageActions {
  readonly ports: WritePorts;
  /** Starts a calculation of the project. */
  readonly calculate: (project: Project) => void;
  readonly editBlocked: boolean;
  /** The open flow of the root (a workspace file). */
  readonly openWorkspace: () => void;
  /** The application's version, when the program has a shell. */
  readonly version: string | null;
}

const PageContext = createContext<PageActions | null>(null);

export const PageActionsProvider = PageContext.Provider;

export function usePageActions(): PageActions {
  const value = useContext(PageContext);
  if (!value) throw new Error('The planner page needs the actions of the app.');
  return value;
}
