// The planner page in simple mode: the heading, the guide, the cargo card in
// its simple form, the calculate button, the short result, the visualization
// once there is something to show, and the full tools under "Advanced".
import { useMemo } from 'react';
import { translate } from '../../i18n';
import { usePlanner, usePlannerContext } from '../context';
import {
  CargoCard,
  DistributionControls,
  LayoutToolbar,
  planState,
  ProjectName,
  scrollToCargoCard,
  StatusPill,
  usePageActions,
  useShowTab,
  WorkingCopyBanner,
  type PlannerPageSlots,
} from '../page';
import { activeProjectOf } from '../state';
import { ExperienceSwitch } from './ExperienceSwitch';
import { PlannerGuide } from './PlannerGuide';
import { ProjectActions } from './ProjectActions';
import { resultWarnings } from './result';
import { SimpleResult } from './SimpleResult';

function Guide() {
  const { store, select, engine } = usePlannerContext();
  const { calculate } = usePageActions();
  const showTab = useShowTab();
  const hidden = usePlanner((state) => state.guideHidden);
  const cargoReady = usePlanner((state) => select.totals(state).units > 0 && select.validationMessages(state).length === 0);
  const planReady = usePlanner((state) => select.currentPlan(state) !== undefined);
  const seen = usePlanner((state) => state.equipmentSeen.has(select.activeProject(state).id));
  const busy = usePlanner((state) => state.run.calculating);
  if (hidden) {
    return (
      <button type="button" className="planner-link-button" data-testid="show-tips" onClick={() => store.getState().patch({ guideHidden: false })}>
        {translate('Показать подсказки')}
      </button>
    );
  }
  return (
    <PlannerGuide
      cargoReady={cargoReady}
      equipmentReady={seen}
      planReady={planReady}
      busy={busy}
      onCargo={() => {
        const state = store.getState();
        if (select.activeProject(state).cargo.length === 0) {
          state.openModal({ type: 'cargo', cargo: engine.newCargoItem(0) });
          return;
        }
        showTab('cargo');
        scrollToCargoCard();
      }}
      onEquipment={() => {
        showTab('equipment');
        scrollToCargoCard();
      }}
      onCalculate={() => calculate(activeProjectOf(store.getState().workspace))}
      onHide={() => store.getState().patch({ guideHidden: true })}
    />
  );
}

function Result({ exports }: { exports: PlannerPageSlots['simpleExports'] }) {
  const { select, engine } = usePlannerContext();
  const showTab = useShowTab();
  const project = usePlanner(select.activeProject);
  const stored = usePlanner(select.storedPlan);
  const current = usePlanner(select.currentPlan);
  const calculating = usePlanner((state) => state.run.calculating);
  const exporting = usePlanner((state) => state.exports.exporting);
  // The quality is measured once per project and plan, not on every render of the result.
  const { warnings, issues } = useMemo(() => {
    let quality;
    try {
      quality = current ? engine.layoutQuality(project, current) : undefined;
    } catch {
      quality = undefined;
    }
    return resultWarnings(project, stored, current, quality);
  }, [engine, project, stored, current]);
  return (
    <SimpleResult
      project={project}
      plan={current}
      state={planState(calculating, stored, current)}
      warnings={warnings}
      issues={issues}
      presets={engine.transportPresets()}
      exporting={exporting}
      onChecks={() => {
        showTab('checks');
        scrollToCargoCard();
      }}
      exports={exports}
    />
  );
}

export function SimpleLayout({ slots }: { slots: PlannerPageSlots }) {
  const { select } = usePlannerContext();
  const showVisualization = usePlanner((state) => state.run.calculating || select.storedPlan(state) !== undefined);
  return (
    <section className="planner-page planner-page--simple" data-testid="planner" data-state="ready" data-experience="simple">
      <WorkingCopyBanner />
      <ProjectActions />
      <header className="planner-heading planner-heading--simple">
        <ProjectName />
        <StatusPill />
        <ExperienceSwitch />
      </header>
      <Guide />
      <CargoCard tabs={slots.tabs} badges={slots.tabMarks} />
      <div className="planner-simple__calculate">{slots.calculate}</div>
      <Result exports={slots.simpleExports} />
      {showVisualization ? (
        <section className="planner-card planner-visualization" data-testid="visualization-card" aria-label={translate('Визуализация')}>
          {slots.visualization}
        </section>
      ) : null}
      <details className="planner-simple__advanced" data-testid="simple-advanced">
        <summary>{translate('Дополнительно')}</summary>
        <LayoutToolbar buttons={slots.toolbarButtons} extra={slots.toolbar} />
        <DistributionControls />
      </details>
    </section>
  );
}
