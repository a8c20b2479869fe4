// The personal AI panel's place on the planner page and its toolbar button.
// The panel itself is loaded on demand; the planner hands it the active
// project and commits an accepted proposal through its own write path.
import { Bot } from 'lucide-react';
import { Suspense, lazy, useCallback, useMemo } from 'react';
import type { AiPort } from '../../shell';
import type { DraftCandidate, PersonalAISettings } from '../../ai';
import type { ConversationStore } from '../../ai/dialogue';
import type { PanelSelection, PersonalAIPanelPorts } from '../../ai/panel';
import type { HistoryEntry } from '../../engine';
import { translate } from '../../i18n';
import { createAiWorker } from '../../workers';
import { LayoutPreview } from '../plan';
import type { PlanningRuns } from '../runs';
import type { WritePorts } from '../state';
import { usePlanner, usePlannerContext } from '../context';
import { applyPersonalAiProposal } from './apply';
import './dock.css';

const LazyPanel = lazy(() => import('../../ai/panel').then((panel) => ({ default: panel.PersonalAIPanel })));

const NO_HISTORY: readonly HistoryEntry[] = Object.freeze([]);

/** "Personal AI": pressed while the panel is open; closes the 3D editor and toggles the panel. */
export function PersonalAIButton() {
  const { store } = usePlannerContext();
  const open = usePlanner((state) => state.dialogue.open && state.dialogue.kind === 'personalAI');
  const toggle = () => {
    const state = store.getState();
    state.patchEditor({ open: false });
    state.patch({ dialogue: { open: !open, kind: 'personalAI' } });
  };
  return (
    <button type="button" className="planner-button" data-testid="personal-ai" aria-pressed={open} onClick={toggle}>
      <Bot size={16} aria-hidden="true" />
      {translate('Личный ИИ')}
    </button>
  );
}

export interface PersonalAIDockProps {
  readonly keyPort: AiPort | null;
  readonly conversations: ConversationStore;
  readonly module: WebAssembly.Module;
  readonly writePorts: WritePorts;
  readonly runs: PlanningRuns;
  /** The session is busy or not ready. */
  readonly disabled: boolean;
  readonly editDisabled: boolean;
}

/** The panel while the personal AI dialogue is open; nothing otherwise. */
export function PersonalAIDock(props: PersonalAIDockProps) {
  const { store, select, engine } = usePlannerContext();
  const open = usePlanner((state) => state.dialogue.open && state.dialogue.kind === 'personalAI');
  const project = usePlanner(select.activeProject);
  const plan = usePlanner(select.currentPlan) ?? null;
  const history = usePlanner((state) => state.workspace.histories?.[project.id]?.entries ?? NO_HISTORY);
  const cargoId = usePlanner((state) => state.selectedCargoId);
  const unitId = usePlanner((state) => state.selectedUnitId);
  const container = usePlanner((state) => state.containerIndex);
  const settings = usePlanner((state) => state.personalAISettings);
  const epoch = usePlanner((state) => state.epoch);
  const selection = useMemo<PanelSelection>(() => ({ cargoId, unitId, container }), [cargoId, unitId, container]);
  const { writePorts, runs, module } = props;
  const ports = useMemo<PersonalAIPanelPorts>(
    () => ({ key: props.keyPort, store: props.conversations, engine, proposal: { module: async () => module, createWorker: createAiWorker } }),
    [props.keyPort, props.conversations, engine, module],
  );
  const canStart = useCallback(() => store.getState().canEdit(), [store]);
  const onSettings = useCallback(
    (next: PersonalAISettings) => {
      if (store.getState().canEdit()) store.getState().patch({ personalAISettings: next });
    },
    [store],
  );
  // Made for this render's workspace: after a restore the old panel's apply writes nothing.
  const onApply = useCallback(
    async (candidate: DraftCandidate, baseStateKey: string) =>
      store.getState().epoch === epoch ? applyPersonalAiProposal(writePorts, candidate, baseStateKey) : ('changed' as const),
    [store, epoch, writePorts],
  );
  const onCalculate = useCallback(() => void runs.calculateLayout(project), [runs, project]);
  const onClose = useCallback(() => store.getState().patch({ dialogue: { open: false, kind: 'personalAI' } }), [store]);
  if (!open) return null;
  return (
    <Suspense fallback={<div className="planner-loading">{translate('Открытие диалога…')}</div>}>
      {/* Remade for every project: nothing of one project's panel carries over to another. */}
      <LazyPanel
        key={project.id}
        project={project}
        plan={plan}
        history={history}
        selection={selection}
        settings={settings}
        disabled={props.disabled}
        editDisabled={props.editDisabled}
        canStart={canStart}
        onSettings={onSettings}
        onApply={onApply}
        onCalculate={onCalculate}
        onClose={onClose}
        ports={ports}
        Preview={LayoutPreview}
      />
    </Suspense>
  );
}
