// The planner page: the start screen on a first run, else the page in the
// experience the planner resolved. Its parts are laid in through the slots
// by the features that own them; the page keeps their places and order.
import type { ReactNode } from 'react';
import { translate } from '../../i18n';
import type { Tab } from '../state';
import { FullPage } from '../page/FullPage';
import type { ToolbarButtons } from '../page/Toolbar';
import { ExperienceSwitch } from '../simple/ExperienceSwitch';
import { SimpleLayout } from '../simple/SimpleLayout';
import { StartScreen } from '../simple/ProjectActions';
import { useExperience } from '../simple/context';
import '../page/page.css';
import '../simple/simple.css';

export interface PlannerPageSlots {
  /** The calculate button (the heading in full mode, below the cargo card in simple mode). */
  readonly calculate?: ReactNode;
  /** Beside the calculate button. */
  readonly headingActions?: ReactNode;
  /** The place of the export control in the heading. */
  readonly exportControl?: ReactNode;
  /** The toolbar's named buttons; each feature lays in its own. */
  readonly toolbarButtons?: ToolbarButtons;
  /** Further toolbar content, after the named buttons. */
  readonly toolbar?: ReactNode;
  readonly tabs?: Partial<Record<Tab, ReactNode>>;
  /** Marks shown in a tab's button after its label (the checks tab's warning dot). */
  readonly tabMarks?: Partial<Record<Tab, ReactNode>>;
  readonly visualization?: ReactNode;
  /** Under the grid, full mode. */
  readonly selectionBar?: ReactNode;
  /** The centre-of-gravity note, after the planning note. */
  readonly gravityNote?: ReactNode;
  /** The export buttons of the simple result. */
  readonly simpleExports?: ReactNode;
}

export function OpeningWorkspace() {
  return (
    <div className="planner-loading" role="status" data-testid="planner" data-state="loading">
      <span className="planner-spinner" aria-hidden="true" />
      {translate('Открытие рабочей области…')}
    </div>
  );
}

/** `opening`: a workspace is being put in place; the page says so until it is ready. */
export function PlannerPage({ slots, opening = false }: { slots: PlannerPageSlots; opening?: boolean }) {
  const experience = useExperience();
  if (experience.firstRun) {
    return (
      <section className="planner-page planner-page--start" data-testid="planner" data-state="ready" data-experience="start">
        <ExperienceSwitch />
        <StartScreen />
      </section>
    );
  }
  return experience.experience === 'simple' ? <SimpleLayout slots={slots} opening={opening} /> : <FullPage slots={slots} opening={opening} />;
}
