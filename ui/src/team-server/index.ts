// The team server area: its client and its page.
export {
  TeamApiError,
  createTeamClient,
  teamApiRequest,
  loadTeamSession,
  TEAM_SESSION_TIMEOUT_MS,
  type TeamClient,
  type TeamRequestOptions,
  type TeamSession,
} from './client';
export type { ServerProjectLink, ServerRevision, TeamWorkspaceProps } from './TeamWorkspace';
// The page itself is reached only through its lazy wrapper, so its code stays
// out of the start-up bundle.
export { isTeamStartLocation, dropLinkportFragment, LazyTeamWorkspace, TeamEntryButton, type StartLocation } from './entry';
