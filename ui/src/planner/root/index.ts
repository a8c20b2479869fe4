// The planner page's frame: the one open dialog, the toast, the page's
// location, the start workspace and the workspace restore, the shared links
// and the older local workspace's checks, the team and share dialogs, and
// the page in the experience the planner resolved.
import './root.css';

export { editorRequested, isLinkportHash, setLinkportHash, startPage } from './location';
export { ModalHost } from './ModalHost';
export { OpeningWorkspace, PlannerPage } from './PlannerPage';
export { restoreWorkspaceState } from './restore';
export { startWorkspace, type StartWorkspace } from './start';
export { parseSharedLinks, readSharedLinks, SHARED_LINKS_KEY, writeSharedLinks } from './shared-links';
export { storageChecks } from './storage-checks';
export { Toast } from './Toast';
export { CloudTeamDialog } from './team-dialog';
export { ShareLinksDialog } from './share-dialog';
