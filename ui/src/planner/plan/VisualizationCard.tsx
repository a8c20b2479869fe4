// The visualization card of the planner page: header with the editor button
// and mode switch, the vehicle tabs, the stage (3D scene, top plan or the
// editor), the loading-order playback, the selection bar and the figures of
// the shown vehicle. Each part subscribes to the slices it shows, so a
// playback tick re-renders the stage and the playback line only.
import { lazy, Suspense, useEffect, useMemo } from 'react';
import { containerAt, type Equipment, type Placement, type Plan } from '../../engine';
import type { EditorPreferenceRecord, EditorPreferences } from '../../editor/preferences';
import { translate, useLocale } from '../../i18n';
import { equipmentDisplayName } from '../equipment';
import { usePlanner, usePlannerContext } from '../context';
import type { PlanningRuns } from '../runs';
import { redo, undo, vehiclePlacements, type PlannerState } from '../state';
import { applyEditorPlan, openEditor, startEmptyBuild, togglePin, type PlanFlowPorts } from './flows';
import { manualEditorFor } from './manual';
import { PlaybackBar } from './PlaybackBar';
import { PlaybackClock, type PlaybackPorts } from './playback';
import { LayoutReview } from './LayoutReview';
import { SelectionBar } from './SelectionBar';
import { Stage } from './Stage';
import { VehicleFigures } from './VehicleFigures';
import { CARD_TEXTS } from './texts';
import './plan.css';

// The editor comes with its own chunk, the first time it opens.
const EditorPanel = lazy(() => import('../../editor').then((m) => ({ default: m.EditorPanel })));

export interface VisualizationCardProps {
  readonly runs: PlanningRuns;
  /** Editing is blocked: an update is applied or the session is not edit-ready. */
  readonly blocked: boolean;
}

/** The flows of the card, built once per planner. */
export function usePlanFlows(runs: PlanningRuns): PlanFlowPorts {
  const { select, engine } = usePlannerContext();
  return useMemo(() => ({ write: runs.write, select, manual: manualEditorFor(engine) }), [runs, select, engine]);
}

export function VisualizationCard({ runs, blocked }: VisualizationCardProps) {
  const { store, select } = usePlannerContext();
  const flows = usePlanFlows(runs);
  const playback = useMemo<PlaybackPorts>(() => ({ store, shown: () => select.shownPlacements(store.getState()) }), [store, select]);
  useEffect(() => {
    const clock = new PlaybackClock(playback);
    return () => clock.dispose();
  }, [playback]);
  const editorOpen = usePlanner((s) => s.editor.open);
  const hasPlan = usePlanner((s) => select.currentPlan(s) !== undefined);
  // An editor asked for by the address opens only on a current plan at start.
  useEffect(() => {
    const state = store.getState();
    if (state.editor.open && select.currentPlan(state) === undefined) state.patchEditor({ open: false });
  }, [store, select]);
  return (
    <div className="plan-card" data-testid="visualization">
      <CardHeader flows={flows} />
      <VehicleTabs />
      {editorOpen && hasPlan ? <EditorArea flows={flows} blocked={blocked} playback={playback} /> : <Stage runs={runs} flows={flows} />}
      <PlaybackBar ports={playback} />
      {editorOpen ? null : <SelectionBar flows={flows} blocked={blocked} />}
      <VehicleFigures />
      <LayoutReview runs={runs} blocked={blocked} />
    </div>
  );
}

function CardHeader({ flows }: { flows: PlanFlowPorts }) {
  const { store, select } = usePlannerContext();
  useLocale();
  const mode = usePlanner((s) => s.mode);
  const editorOpen = usePlanner((s) => s.editor.open);
  const calculating = usePlanner((s) => s.run.calculating);
  const units = usePlanner((s) => select.totals(s).units);
  const invalid = usePlanner((s) => select.validationMessages(s).length > 0);
  const setMode = (next: 'plan' | '3d') => {
    const state = store.getState();
    if (next === 'plan') state.patchEditor({ open: false });
    state.patch({ mode: next });
  };
  return (
    <header className="plan-card__header">
      <h3 className="plan-card__title">
        {translate(CARD_TEXTS.heading)} <span className="plan-pill">{mode === 'plan' ? '2D' : '3D'}</span>
      </h3>
      <div className="plan-card__header-actions">
        <button
          type="button"
          className="planner-button"
          data-testid="open-editor"
          aria-pressed={editorOpen}
          disabled={calculating || units === 0 || invalid}
          onClick={() => (editorOpen ? store.getState().patchEditor({ open: false }) : openEditor(flows))}
        >
          {translate(CARD_TEXTS.editor)}
        </button>
        <div className="plan-switch" role="group">
          <button type="button" className="planner-button" aria-pressed={mode === '3d'} data-testid="mode-3d" onClick={() => setMode('3d')}>
            3D
          </button>
          <button type="button" className="planner-button" aria-pressed={mode === 'plan'} data-testid="mode-plan" onClick={() => setMode('plan')}>
            {translate(CARD_TEXTS.fromAbove)}
          </button>
        </div>
      </div>
    </header>
  );
}

/** "Vehicle" for a road body, else "Container", with its number and preset. */
function vehicleTabLabel(roadPresets: ReadonlySet<string>, body: Equipment, index: number): string {
  const kind = translate(roadPresets.has(body.preset) ? CARD_TEXTS.vehicle : CARD_TEXTS.container);
  return `${kind} ${String(index + 1).padStart(2, '0')} · ${body.preset.toUpperCase()}`;
}

function VehicleTabs() {
  const { store, select, engine } = usePlannerContext();
  useLocale();
  const project = usePlanner(select.activeProject);
  const plan = usePlanner(select.currentPlan);
  const index = usePlanner((s) => s.containerIndex);
  const road = useMemo(() => new Set(engine.transportCatalog().catalog.filter((entry) => entry.category === 'road').map((entry) => entry.equipment.preset)), [engine]);
  const count = project.equipment.count;
  const choose = (next: number) =>
    store.getState().patch({ containerIndex: next, selectedUnitId: null, selectedCargoId: null, visibleStep: Infinity, playing: false });
  return (
    <div className="plan-vehicles" role="group">
      {Array.from({ length: count }, (_, i) => {
        const body = containerAt(project, i);
        return (
          <button
            key={i}
            type="button"
            className="planner-button plan-vehicles__tab"
            aria-pressed={i === index}
            data-testid={`vehicle-tab-${i}`}
            onClick={() => choose(i)}
          >
            {vehicleTabLabel(road, body, i)}
            {plan ? <span className="plan-vehicles__count">{vehiclePlacements(plan, i).length}</span> : null}
          </button>
        );
      })}
    </div>
  );
}

/** The stored editor preferences without their unset members. */
function definedPreferences(stored: PlannerState['editor']['preferences']): EditorPreferences {
  const { step, tool, view, mode } = stored;
  return { ...(step !== undefined ? { step } : {}), ...(tool !== undefined ? { tool } : {}), ...(view !== undefined ? { view } : {}), ...(mode !== undefined ? { mode } : {}) };
}

function EditorArea({ flows, blocked, playback }: { flows: PlanFlowPorts; blocked: boolean; playback: PlaybackPorts }) {
  const { store, select, engine } = usePlannerContext();
  const locale = useLocale();
  const project = usePlanner(select.activeProject);
  const plan = usePlanner(select.currentPlan) as Plan;
  const index = usePlanner((s) => s.containerIndex);
  const editor = usePlanner((s) => s.editor);
  const selected = usePlanner((s) => s.selectedUnitId);
  const undoStack = usePlanner((s) => s.undoStack);
  const storageError = usePlanner((s) => s.storageError);
  const presets = engine.transportPresets();
  const onSelect = (placement: Placement | null) =>
    store.getState().patch({ selectedUnitId: placement?.unitId ?? null, selectedCargoId: placement?.cargoId ?? null });
  return (
    <Suspense fallback={<div className="scene-loading">{translate(CARD_TEXTS.loading3d)}</div>}>
      <EditorPanel
        key={`${project.id}:${index}:${editor.remount}`}
        manual={flows.manual}
        disabled={blocked}
        canEdit={() => store.getState().canEdit()}
        project={project}
        plan={plan}
        container={index}
        selected={selected}
        onSelect={onSelect}
        onApply={(next, unitId, reason) => applyEditorPlan(flows, plan, next, unitId, reason)}
        onStartEmpty={() => void startEmptyBuild(flows)}
        startInBuildMode={editor.build}
        onPin={(placement) => void togglePin(flows, placement)}
        onClose={() => store.getState().patchEditor({ open: false })}
        onPlayback={() => {
          store.getState().patchEditor({ open: false });
          store.getState().patch({ visibleStep: 0, playing: playback.shown().length > 0 });
        }}
        onUndo={() => void undo(flows.write)}
        onRedo={() => void redo(flows.write)}
        canUndo={undoStack.past.length > 0}
        canRedo={undoStack.future.length > 0}
        saveError={storageError ?? ''}
        preferences={definedPreferences(editor.preferences)}
        onPreferencesChange={(preferences: EditorPreferenceRecord) => store.getState().patchEditor({ preferences })}
        bodyName={(body) => equipmentDisplayName(body, presets, locale)}
      />
    </Suspense>
  );
}
