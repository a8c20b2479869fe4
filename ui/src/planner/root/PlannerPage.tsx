// The planner page's frame: the heading line, the toolbar row, the cargo
// card with its tabs and the place of the visualization. The content of
// each part is laid in by the features that own it.
import type { ReactNode } from 'react';
import { msg, translate } from '../../i18n';
import type { Tab } from '../state';
import { usePlanner, usePlannerContext } from './context';

export interface PlannerPageSlots {
  /** Beside the project name: the calculate button. */
  readonly headingActions?: ReactNode;
  readonly toolbar?: ReactNode;
  readonly tabs?: Partial<Record<Tab, ReactNode>>;
  /** Marks shown in a tab's button after its label (the checks tab's warning dot). */
  readonly tabMarks?: Partial<Record<Tab, ReactNode>>;
  readonly visualization?: ReactNode;
}

const TAB_LABELS: Record<Exclude<Tab, 'cargo'>, string> = {
  equipment: msg('Транспорт'),
  checks: msg('Проверка'),
};

export function OpeningWorkspace() {
  return (
    <div className="planner-loading" role="status" data-testid="planner" data-state="loading">
      <span className="planner-spinner" aria-hidden="true" />
      {translate('Открытие рабочей области…')}
    </div>
  );
}

export function PlannerPage({ slots }: { slots: PlannerPageSlots }) {
  const { store, select } = usePlannerContext();
  const project = usePlanner(select.activeProject);
  const tab = usePlanner((state) => state.tab);
  const tabs: Tab[] = ['cargo', 'equipment', 'checks'];
  const showTab = (next: Tab) => {
    const state = store.getState();
    if (next === 'equipment' && !state.equipmentSeen.has(project.id)) {
      state.patch({ tab: next, equipmentSeen: new Set(state.equipmentSeen).add(project.id) });
    } else state.patch({ tab: next });
  };
  return (
    <section className="planner-page" data-testid="planner" data-state="ready">
      <header className="planner-heading">
        <h2 className="planner-heading__name" data-testid="project-name">
          {project.name}
        </h2>
        <div className="planner-heading__actions">{slots.headingActions}</div>
      </header>
      <div className="planner-toolbar" role="toolbar" aria-label={translate('Планировщик')}>
        {slots.toolbar}
      </div>
      <div className="planner-columns">
        <section className="planner-card planner-cargo-card">
          <div className="planner-tabs" role="tablist">
            {tabs.map((id) => (
              <button
                key={id}
                type="button"
                role="tab"
                id={`planner-tab-${id}`}
                aria-selected={tab === id}
                aria-controls={`planner-panel-${id}`}
                className="planner-tabs__tab"
                onClick={() => showTab(id)}
              >
                {id === 'cargo' ? translate('Грузовые места ({p0})', { p0: project.cargo.length }) : translate(TAB_LABELS[id])}
                {slots.tabMarks?.[id]}
              </button>
            ))}
          </div>
          <div className="planner-tabs__panel" role="tabpanel" id={`planner-panel-${tab}`} aria-labelledby={`planner-tab-${tab}`}>
            {slots.tabs?.[tab]}
          </div>
        </section>
        <section className="planner-card planner-visualization" aria-label={translate('Визуализация')}>
          {slots.visualization}
        </section>
      </div>
    </section>
  );
}
