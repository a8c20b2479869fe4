// The AI import's apply on the planner's side: the approved rows go through
// the one write path as a patch of the cargo with the catalogue, and the
// load is calculated once the commit holds them.
import { applyImport, IMPORT_TEXTS, type CatalogState, type ImportDraft, type ImportPreview } from '../../ai/import';
import type { ReviewApproval } from '../../ai/import/dialog';
import type { Project } from '../../engine';
import { msg } from '../../i18n';
import { WAIT_FOR_SAVING } from '../../workspace';
import { activeProjectOf, applyProjectPatch, type WritePorts } from '../state';

export const IMPORT_APPLIED = msg('Груз сохранён. Рассчитываем загрузку…');

export interface ImportApplyDeps {
  readonly write: WritePorts;
  /** Starts the calculation of the project (the planner's engine runs). */
  readonly calculate: (project: Project) => void;
  /** Closes the dialog once the import is written. */
  readonly close: () => void;
}

/** The catalogue state of the store: entries and their identity map. */
export function catalogStateOf(workspace: { readonly catalog: CatalogState['catalog']; readonly catalogIdentity?: CatalogState['identity'] }): CatalogState {
  return { catalog: workspace.catalog, identity: workspace.catalogIdentity };
}

/** Writes an approved import; answers true when it was applied. */
export async function applyDocumentImport(
  deps: ImportApplyDeps,
  preview: ImportPreview,
  draft: ImportDraft,
  approval: ReviewApproval,
  signal: AbortSignal = new AbortController().signal,
): Promise<boolean> {
  const { store } = deps.write;
  const state = store.getState();
  if (!state.canEdit()) {
    state.notify(WAIT_FOR_SAVING, 'warning');
    return false;
  }
  const result = await applyImport(
    preview,
    draft,
    approval,
    {
      read: () => {
        const { workspace } = store.getState();
        return { project: activeProjectOf(workspace), catalog: catalogStateOf(workspace) };
      },
      // Refused when another project became the active one since the read.
      commit: async (projectId, patch, catalog) =>
        activeProjectOf(store.getState().workspace).id === projectId && applyProjectPatch(deps.write, patch, catalog),
      committed: (projectId) => store.getState().workspace.projects.find((project) => project.id === projectId),
      calculate: () => deps.calculate(activeProjectOf(store.getState().workspace)),
    },
    signal,
  );
  const after = store.getState();
  switch (result.status) {
    case 'applied':
      deps.close();
      after.notify(IMPORT_APPLIED, 'success');
      return true;
    case 'stale':
    case 'unapproved':
      after.notify(IMPORT_TEXTS.baseChanged, 'warning');
      return false;
    case 'blocked':
      after.notify(result.reason, 'warning');
      return false;
    default:
      return false;
  }
}
