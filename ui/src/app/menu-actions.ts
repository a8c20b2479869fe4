// What each menu command does in the planner. Every command is dropped while
// an update is applied; the gate is read when the command runs.
import { OPEN_CLOUD_EVENT } from '../cloud';
import { OPEN_ABOUT_EVENT, type ShellPorts, menuLabels, nativeMenuHandler, type MenuCommandId, type MenuContext, type MenuHandlers } from '../shell';
import { translate } from '../i18n';
import { type PlannerStore } from '../planner';

export { OPEN_CLOUD_EVENT };

/** The menu's commands that the page answers to by key as well. */
export const RENDERER_SHORTCUTS = ['new', 'open', 'exportPdf', 'settings', 'help'] as const;

export interface MenuActionDeps {
  readonly store: PlannerStore;
  readonly addProject: () => void;
  readonly openWorkspace: () => void;
  readonly exportPdf: () => void;
  readonly undo: () => void;
  readonly redo: () => void;
  readonly signOut: () => void;
}

export function menuHandlers(deps: MenuActionDeps): MenuHandlers {
  const { store } = deps;
  const live = (run: () => void) => () => {
    if (!store.getState().updateApplying) run();
  };
  return {
    new: live(() => {
      if (store.getState().canEdit()) deps.addProject();
    }),
    open: live(deps.openWorkspace),
    save: live(() => store.getState().session()?.requestSave(false)),
    saveAs: live(() => store.getState().session()?.requestSave(true)),
    exportPdf: live(deps.exportPdf),
    undo: live(deps.undo),
    redo: live(deps.redo),
    settings: live(() => store.getState().openModal({ type: 'settings' })),
    help: live(() => store.getState().showPage('help')),
    about: live(() => window.dispatchEvent(new Event(OPEN_ABOUT_EVENT))),
    signIn: live(() => window.dispatchEvent(new CustomEvent(OPEN_CLOUD_EVENT, { detail: 'account' }))),
    signOut: live(deps.signOut),
  };
}

export interface MenuContextInputs {
  readonly sessionReady: boolean;
  readonly sessionBusy: boolean;
  readonly recoveryBlocked: boolean;
  readonly pendingUnlock: boolean;
  readonly updateApplying: boolean;
  readonly hasPlan: boolean;
  readonly canUndo: boolean;
  readonly canRedo: boolean;
  readonly exporting: boolean;
  readonly cloudEnabled: boolean;
  readonly hasCloudSession: boolean;
}

export function plannerMenuContext(i: MenuContextInputs): MenuContext {
  return {
    ready: i.sessionReady,
    busy: i.sessionBusy || i.updateApplying,
    locked: i.updateApplying || i.recoveryBlocked || i.pendingUnlock,
    hasPlan: i.hasPlan,
    canUndo: i.canUndo,
    canRedo: i.canRedo,
    exporting: i.exporting,
    cloudEnabled: i.cloudEnabled,
    hasCloudSession: i.hasCloudSession,
  };
}

/** Native menu commands reach `dispatch` unless an update is being applied when they arrive. */
export function listenForMenu(shell: Pick<ShellPorts, 'onMenuCommand'>, store: PlannerStore, dispatch: (id: MenuCommandId) => void): () => void {
  const handle = nativeMenuHandler(dispatch);
  return shell.onMenuCommand((action) => {
    if (!store.getState().updateApplying) handle(action);
  });
}

/** The menu's labels in the current language, for the native menu bar. */
export function publishMenuLabels(shell: Pick<ShellPorts, 'publishMenuLabels'>): void {
  shell.publishMenuLabels(menuLabels(translate));
}

/** An update that reports an error is no longer being applied: the lock goes. */
export function listenForUpdateErrors(shell: Pick<ShellPorts, 'updates'>, store: PlannerStore): () => void {
  return shell.updates.subscribe((status) => {
    if (status.state === 'error') store.getState().patch({ updateApplying: false });
  });
}
