// The planner page's frame: the layout around it, the one open dialog, the
// toast, the engine status, the host's hooks (close request, opened files),
// the menu's actions, the page's location, the workspace restore and the
// browser-storage checks, and the page in the experience the planner resolved.
import './root.css';

export { EngineStatus } from './EngineStatus';
export { hostCloseDecision, hostCloseFailed, hostFileOpened, workspaceOpened } from './host-hooks';
export { usePlannerKeys, useUpdateLock } from './input-guards';
export { editorRequested, isLinkportHash, setLinkportHash, startPage } from './location';
export { listenForMenu, listenForUpdateErrors, menuHandlers, plannerMenuContext, publishMenuLabels, RENDERER_SHORTCUTS } from './menu-actions';
export { Layout } from './Layout';
export { ModalHost } from './ModalHost';
export { OpeningWorkspace, PlannerPage } from './PlannerPage';
export { restoreWorkspaceState } from './restore';
export { parseSharedLinks, readSharedLinks, SHARED_LINKS_KEY, writeSharedLinks } from './shared-links';
export { storageChecks } from './storage-checks';
export { Toast } from './Toast';
export { CloudTeamDialog } from './team-dialog';
export { ShareLinksDialog } from './share-dialog';
