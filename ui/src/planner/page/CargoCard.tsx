// The cargo card: its three tabs and the panel of the one shown. Opening the
// transport tab counts as having seen the project's equipment (the guide).
import { useCallback, type ReactNode } from 'react';
import { msg, translate } from '../../i18n';
import { usePlanner, usePlannerContext } from '../context';
import type { Tab } from '../state';

export const CARGO_CARD_ID = 'planner-cargo-card';

const TABS: readonly Tab[] = ['cargo', 'equipment', 'checks'];
const TAB_LABELS: Record<Exclude<Tab, 'cargo'>, string> = {
  equipment: msg('Транспорт'),
  checks: msg('Проверка'),
};

/** Shows a tab of the cargo card; the transport tab marks the active project's equipment as seen. */
export function useShowTab(): (tab: Tab) => void {
  const { store, select } = usePlannerContext();
  return useCallback(
    (next: Tab) => {
      const state = store.getState();
      const id = select.activeProject(state).id;
      if (next === 'equipment' && !state.equipmentSeen.has(id)) state.patch({ tab: next, equipmentSeen: new Set(state.equipmentSeen).add(id) });
      else state.patch({ tab: next });
    },
    [store, select],
  );
}

/** Brings the cargo card into view at its nearest edge. */
export function scrollToCargoCard(): void {
  document.getElementById(CARGO_CARD_ID)?.scrollIntoView({ block: 'nearest' });
}

export interface CargoCardProps {
  readonly tabs?: Partial<Record<Tab, ReactNode>> | undefined;
  readonly badges?: Partial<Record<Tab, ReactNode>> | undefined;
}

export function CargoCard({ tabs, badges }: CargoCardProps) {
  const { select } = usePlannerContext();
  const rows = usePlanner((state) => select.activeProject(state).cargo.length);
  const tab = usePlanner((state) => state.tab);
  const showTab = useShowTab();
  return (
    <section className="planner-card planner-cargo-card" id={CARGO_CARD_ID}>
      <div className="planner-tabs" role="tablist">
        {TABS.map((id) => (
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
            {id === 'cargo' ? translate('Грузовые места ({p0})', { p0: rows }) : translate(TAB_LABELS[id])}
            {badges?.[id]}
          </button>
        ))}
      </div>
      <div className="planner-tabs__panel" role="tabpanel" id={`planner-panel-${tab}`} aria-labelledby={`planner-tab-${tab}`}>
        {tabs?.[tab]}
      </div>
    </section>
  );
}
