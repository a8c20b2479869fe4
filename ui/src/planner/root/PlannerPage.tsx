// The planner page: the start screen on a first run, else the page in the
// experience the planner resolved. Its parts are laid in through the slots
// by the features that own them; the page keeps their places and order.
import { translate } from '../../i18n';
import { FullPage, type PlannerPageSlots } from '../page';
import { ExperienceSwitch, ProjectActions, SimpleLayout, StartScreen, useExperience } from '../simple';

export function OpeningWorkspace() {
  return (
    <div className="planner-loading" role="status" data-testid="planner" data-state="loading">
      <span className="planner-spinner" aria-hidden="true" />
      {translate('Открытие рабочей области…')}
    </div>
  );
}

export function PlannerPage({ slots }: { slots: PlannerPageSlots }) {
  const experience = useExperience();
  if (experience.firstRun) {
    return (
      <section className="planner-page planner-page--start" data-testid="planner" data-state="ready" data-experience="start">
        <ExperienceSwitch />
        <StartScreen />
      </section>
    );
  }
  return experience.experience === 'simple' ? <SimpleLayout slots={slots} /> : <FullPage slots={slots} projectActions={<ProjectActions />} experienceSwitch={<ExperienceSwitch />} />;
}
