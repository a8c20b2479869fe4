// The stage of the visualization card: the shown vehicle in 3D or from above,
// the overlay while there is no current plan, the view buttons, the stage
// actions and the hint line.
import { lazy, Suspense, useRef } from 'react';
import { containerAt, type Placement } from '../../engine';
import { translate, useLocale } from '../../i18n';
import { Scene, TopPlanView, PlacedUnitSelector } from '../../scene';
import { useMeasurements } from '../../units';
import { equipmentDisplayName } from '../equipment';
import { usePlanner, usePlannerContext } from '../context';
import { RUN_LABELS, type PlanningRuns } from '../runs';
import type { PlannerState, View } from '../state';
import { openEditor, type PlanFlowPorts } from './flows';
import { PLAN_MESSAGES } from './messages';
import { visiblePlacements } from './playback';
import { CARD_TEXTS, FIGURE_TEXTS, VIEW_TEXTS } from './texts';

const FirstPersonCamera = lazy(() => import('../../scene/walk').then((m) => ({ default: m.FirstPersonCamera })));
const FirstPersonOverlay = lazy(() => import('../../scene/walk').then((m) => ({ default: m.FirstPersonOverlay })));

const VIEWS: readonly View[] = ['perspective', 'top', 'side', 'door', 'firstPerson'];
export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 3;
export const ZOOM_STEP = 0.2;

/** The zoom after one press, within 0.5 to 3 and free of binary drift. */
export function nextZoom(zoom: number, direction: 1 | -1): number {
  const next = Math.round((zoom + direction * ZOOM_STEP) * 10) / 10;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, next));
}

const fullMode = (state: PlannerState) => state.plannerExperience !== 'simple';

export function Stage({ runs, flows }: { runs: PlanningRuns; flows: PlanFlowPorts }) {
  const { store, select, engine } = usePlannerContext();
  const locale = useLocale();
  const measures = useMeasurements();
  const stageRef = useRef<HTMLDivElement>(null);
  const project = usePlanner(select.activeProject);
  const plan = usePlanner(select.currentPlan);
  const placements = usePlanner(select.shownPlacements);
  const step = usePlanner((s) => s.visibleStep);
  const index = usePlanner((s) => s.containerIndex);
  const view = usePlanner((s) => s.view);
  const mode = usePlanner((s) => s.mode);
  const labels = usePlanner((s) => s.labels);
  const measure = usePlanner((s) => s.measure);
  const reset = usePlanner((s) => s.cameraReset);
  const zoom = usePlanner((s) => s.zoom);
  const selected = usePlanner((s) => s.selectedUnitId);
  const selectedCargo = usePlanner((s) => s.selectedCargoId);
  const full = usePlanner(fullMode);
  const visible = visiblePlacements(placements, step);
  const body = containerAt(project, index);
  const name = equipmentDisplayName(body, engine.transportPresets(), locale);
  const planMode = mode === 'plan';
  const walking = !planMode && view === 'firstPerson';
  const patch = (fields: Partial<PlannerState>) => store.getState().patch(fields);
  const onSelect = (placement: Placement | null) => patch({ selectedUnitId: placement?.unitId ?? null, selectedCargoId: placement?.cargoId ?? null });
  const center = plan && planMode ? engine.containerStatistics(project, placements, index).center : null;

  const toggleFullScreen = () => {
    const element = stageRef.current;
    const refuse = () => store.getState().notify(PLAN_MESSAGES.fullScreenRefused, 'warning');
    if (document.fullscreenElement) {
      void document.exitFullscreen().catch(() => undefined);
      return;
    }
    if (!element || typeof element.requestFullscreen !== 'function' || document.fullscreenEnabled === false) return refuse();
    element.requestFullscreen().catch(refuse);
  };

  const hint = planMode ? CARD_TEXTS.hintPlan : walking ? CARD_TEXTS.hintWalk : CARD_TEXTS.hint3d;
  return (
    <div className="plan-stage-block">
      <div className="plan-stage-frame" ref={stageRef}>
        <div className="plan-stage__top">
          <span data-testid="stage-vehicle">
            {name} · {measures.n(body.length)} × {measures.n(body.width)} × {measures.n(body.height)} {measures.u()}
          </span>
          <span data-testid="stage-units">{translate(CARD_TEXTS.units, { p0: visible.length })}</span>
        </div>
        <div className="plan-stage" data-mode={mode}>
          {planMode ? (
            <TopPlanView
              equipment={body}
              cargo={project.cargo}
              placements={visible}
              selected={selected}
              onSelect={onSelect}
              labels={labels}
              center={center}
              unitSelector={full}
            />
          ) : (
            <Suspense fallback={<div className="scene-loading">{translate(CARD_TEXTS.loading3d)}</div>}>
              <Scene
                equipment={body}
                cargo={project.cargo}
                placements={visible}
                selected={selected}
                selectedCargo={selectedCargo}
                onSelect={onSelect}
                view={view}
                labels={labels}
                measure={measure}
                reset={reset}
                zoom={zoom}
                unitSelector={full}
                firstPerson={
                  <Suspense fallback={null}>
                    <FirstPersonCamera />
                  </Suspense>
                }
                overlay={
                  walking ? (
                    <Suspense fallback={null}>
                      <FirstPersonOverlay />
                    </Suspense>
                  ) : undefined
                }
              />
            </Suspense>
          )}
          {plan ? null : <NoPlanOverlay runs={runs} flows={flows} />}
        </div>
      </div>
      <div className="plan-stage__controls">
        <div className="plan-views" role="group">
          {VIEWS.map((id) => (
            <button
              key={id}
              type="button"
              className="planner-button"
              data-testid={`view-${id}`}
              disabled={planMode}
              aria-pressed={!planMode && view === id}
              onClick={() => patch({ view: id })}
            >
              {translate(VIEW_TEXTS[id])}
            </button>
          ))}
        </div>
        <div className="plan-actions" role="group">
          <button type="button" className="planner-button" aria-pressed={labels} title={translate(CARD_TEXTS.namesTitle)} onClick={() => patch({ labels: !labels })}>
            {translate(CARD_TEXTS.names)}
          </button>
          <button type="button" className="planner-button" aria-pressed={measure} title={translate(CARD_TEXTS.dimensionsTitle)} onClick={() => patch({ measure: !measure })}>
            {translate(CARD_TEXTS.dimensions)}
          </button>
          <button type="button" className="planner-button" disabled={planMode || zoom >= ZOOM_MAX} onClick={() => patch({ zoom: nextZoom(zoom, 1) })}>
            {translate(CARD_TEXTS.zoomIn)}
          </button>
          <button type="button" className="planner-button" disabled={planMode || zoom <= ZOOM_MIN} onClick={() => patch({ zoom: nextZoom(zoom, -1) })}>
            {translate(CARD_TEXTS.zoomOut)}
          </button>
          <button
            type="button"
            className="planner-button"
            title={translate(CARD_TEXTS.resetTitle)}
            onClick={() =>
              patch({
                cameraReset: reset + 1,
                zoom: 1,
                view: view === 'firstPerson' ? view : 'perspective',
                selectedUnitId: null,
                selectedCargoId: null,
              })
            }
          >
            {translate(CARD_TEXTS.reset)}
          </button>
          <button type="button" className="planner-button" data-testid="full-screen" onClick={toggleFullScreen}>
            {translate(CARD_TEXTS.fullScreen)}
          </button>
        </div>
      </div>
      <p className="plan-hint">{translate(hint)}</p>
      {!full && !walking ? (
        <PlacedUnitSelector placements={visible} cargo={project.cargo} selected={selected} onSelect={onSelect} placement="flow" />
      ) : null}
      {full ? <CenterNote /> : null}
    </div>
  );
}

function NoPlanOverlay({ runs, flows }: { runs: PlanningRuns; flows: PlanFlowPorts }) {
  const { select } = usePlannerContext();
  useLocale();
  const calculating = usePlanner((s) => s.run.calculating);
  const stored = usePlanner(select.storedPlan);
  const project = usePlanner(select.activeProject);
  const units = usePlanner((s) => select.totals(s).units);
  const invalid = usePlanner((s) => select.validationMessages(s).length > 0);
  const heading = calculating ? CARD_TEXTS.calculating : stored ? CARD_TEXTS.needsRecalculation : CARD_TEXTS.empty;
  // A stored plan made with another floor priority than the project now asks for.
  const floorMismatch = stored !== undefined && (stored.floorFirst ?? false) !== (project.floorFirst ?? false);
  const text = calculating ? CARD_TEXTS.checking : floorMismatch ? CARD_TEXTS.floorMismatch : stored ? CARD_TEXTS.changed : CARD_TEXTS.start;
  return (
    <div className="plan-overlay" data-testid="no-plan">
      <h4>{translate(heading)}</h4>
      <p>{translate(text)}</p>
      {!calculating && units > 0 ? (
        <div className="plan-overlay__actions">
          <button type="button" className="planner-button plan-primary" disabled={invalid} onClick={() => runs.calculateButton()}>
            {translate(RUN_LABELS.calculate)}
          </button>
          <button type="button" className="planner-button" disabled={invalid} onClick={() => openEditor(flows)}>
            {translate(CARD_TEXTS.placeManually)}
          </button>
        </div>
      ) : null}
    </div>
  );
}

/** The shown vehicle's centre of gravity against its floor centre. */
function CenterNote() {
  const { select, engine } = usePlannerContext();
  useLocale();
  const measures = useMeasurements();
  const project = usePlanner(select.activeProject);
  const plan = usePlanner(select.currentPlan);
  const placements = usePlanner(select.shownPlacements);
  const index = usePlanner((s) => s.containerIndex);
  if (!plan) return null;
  const center = engine.containerStatistics(project, placements, index).center;
  if (!center) return null;
  const body = containerAt(project, index);
  const deviation = Math.hypot(center.x - body.length / 2, center.y - body.width / 2);
  return (
    <p className="plan-center-note" data-testid="center-note">
      {measures.text(FIGURE_TEXTS.center, {
        p0: index + 1,
        p1: measures.n(center.x),
        p2: measures.n(center.y),
        p3: measures.n(center.z),
        p4: measures.n(body.length / 2),
        p5: measures.n(body.width / 2),
        p6: measures.n(deviation),
      })}
    </p>
  );
}

