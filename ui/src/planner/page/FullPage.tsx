// The planner page in full mode, in its order: working-copy banner, project
// actions, heading, experience switch, summary cards, toolbar, distribution,
// the cargo card beside the visualization, the selection bar and the notes.
import type { ReactNode } from 'react';
import { translate } from '../../i18n';
import { CargoCard } from './CargoCard';
import { usePageActions } from './context';
import { DistributionControls } from './DistributionControls';
import { Caption, FullHeading, WorkingCopyBanner } from './Heading';
import { PlanningNote } from './PlanningNote';
import { SummaryCards } from './SummaryCards';
import type { PlannerPageSlots } from './slots';
import { LayoutToolbar } from './Toolbar';

export interface FullPageProps {
  readonly slots: PlannerPageSlots;
  /** The project actions and the experience switch, which the simple mode owns. */
  readonly projectActions?: ReactNode;
  readonly experienceSwitch?: ReactNode;
}

export function FullPage({ slots, projectActions, experienceSwitch }: FullPageProps) {
  const { version } = usePageActions();
  return (
    <section className="planner-page" data-testid="planner" data-state="ready" data-experience="full">
      <WorkingCopyBanner />
      {projectActions}
      <FullHeading exportControl={slots.exportControl} calculate={slots.calculate} actions={slots.headingActions} />
      {experienceSwitch}
      <SummaryCards />
      <LayoutToolbar buttons={slots.toolbarButtons} extra={slots.toolbar} />
      <DistributionControls />
      <div className="planner-columns">
        <CargoCard tabs={slots.tabs} badges={slots.tabMarks} />
        <section className="planner-card planner-visualization" data-testid="visualization-card" aria-label={translate('Визуализация')}>
          {slots.visualization}
        </section>
      </div>
      {slots.selectionBar}
      <PlanningNote />
      {slots.gravityNote}
      <Caption version={version} />
    </section>
  );
}
