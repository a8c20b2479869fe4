// The `aiImport` dialog: the AI document import for the active project,
// loaded on demand. The planner hands it the project, the personal AI
// settings and the catalogue, and writes what it approves through onApply.
import { lazy, useCallback, useMemo, useSyncExternalStore, type ComponentType } from 'react';
import type { AiPort } from '../../shell';
import type { ImportDraft, ImportPreview } from '../../ai/import';
import type { DocumentImportPorts, ImportRecognition, ReviewApproval } from '../../ai/import/dialog';
import type { ConversationStore } from '../../ai/dialogue';
import type { Project } from '../../engine';
import type { ModalComponentProps } from '../context';
import { usePlanner, usePlannerContext } from '../context';
import { activeProjectOf, type WritePorts } from '../state';
import { applyDocumentImport, catalogStateOf } from './apply';

const LazyDialog = lazy(() => import('../../ai/import/dialog').then((module) => ({ default: module.DocumentImportDialog })));

export interface AIImportModalDeps {
  readonly write: WritePorts;
  readonly calculate: (project: Project) => void;
  readonly keyPort: AiPort | null;
  readonly conversations: ConversationStore;
  /** Reading and sending documents. */
  readonly recognition: ImportRecognition;
}

export function aiImportModal(deps: AIImportModalDeps): ComponentType<ModalComponentProps<'aiImport'>> {
  return function AIImportModal({ onClose }) {
    const { store, engine } = usePlannerContext();
    const workspace = usePlanner((state) => state.workspace);
    const settings = usePlanner((state) => state.personalAISettings);
    const blocked = usePlanner((state) => state.updateApplying) || store.getState().editBlocked();
    const revision = useSyncExternalStore(deps.conversations.subscribeConversations, deps.conversations.conversationRevision);
    const project = activeProjectOf(workspace);
    const catalog = useMemo(() => catalogStateOf(workspace), [workspace.catalog, workspace.catalogIdentity]);
    const ports = useMemo<DocumentImportPorts>(() => ({ ...deps.recognition, key: deps.keyPort, checks: engine }), [engine]);
    const canApply = useCallback(() => store.getState().canEdit(), [store]);
    const onApply = useCallback(
      (preview: ImportPreview, draft: ImportDraft, approval: ReviewApproval) =>
        applyDocumentImport({ write: deps.write, calculate: deps.calculate, close: onClose }, preview, draft, approval),
      [onClose],
    );
    const onConfigurePersonal = useCallback(() => {
      const state = store.getState();
      onClose();
      state.patchEditor({ open: false });
      state.patch({ dialogue: { open: true, kind: 'personalAI' } });
    }, [store, onClose]);
    return (
      <LazyDialog
        project={project}
        settings={settings}
        catalog={catalog}
        disabled={blocked}
        canApply={canApply}
        onApply={onApply}
        onClose={onClose}
        onConfigurePersonal={onConfigurePersonal}
        workspaceRevision={revision}
        ports={ports}
      />
    );
  };
}
