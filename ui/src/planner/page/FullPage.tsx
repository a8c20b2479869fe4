// The planner page in full mode, in its order: working-copy banner, project
// actions, heading, experience switch, summary cards, toolbar, distribution,
// the cargo card beside the visualization, the selection bar and the notes.
import { translate } from '../../i18n';
import type { PlannerPageSlots } from '../root/PlannerPage';
import { ExperienceSwitch } from '../simple/ExperienceSwitch';
import { ProjectActions } from '../simple/ProjectActions';
import { CargoCard } from './CargoCard';
import { usePageActions } from './context';
import { DistributionControls } from './DistributionControls';
import { Caption, FullHeading, WorkingCopyBanner } from './Heading';
import { PlanningNote } from './PlanningNote';
import { SummaryCards } from './SummaryCards';
import { LayoutToolbar } from './Toolbar';

export function FullPage({ slots, opening = false }: { slots: PlannerPageSlots; opening?: boolean }) {
  const { version } = usePageActions();
  return (
    <section className="planner-page" data-testid="planner" data-state={opening ? 'loading' : 'ready'} aria-busy={opening} data-experience="full">
      <WorkingCopyBanner />
      <ProjectActions />
      <FullHeading exportControl={slots.exportControl} calculate={slots.calculate} actions={slots.headingActions} />
      <ExperienceSwitch />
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
