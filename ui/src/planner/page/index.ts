// The planner page in full mode: heading, summary cards, toolbar, the
// distribution controls, and the project settings dialog and its save.
import './page.css';

export { FullPage, type FullPageProps } from './FullPage';
export { type PlannerPageSlots } from './slots';
export { PageActionsProvider, usePageActions, type PageActions } from './context';
export { pageDialogs } from './dialogs';
export type { ProjectSettingsDialogProps } from './ProjectSettingsDialog';
export { saveProjectSettings, settingsChanges, projectSettings } from './settings';
export { TOOLBAR_ORDER, type ToolbarButton, type ToolbarButtons } from './Toolbar';
export { distributionChoice, distributionPatch } from './DistributionControls';
export { planState, RESULT_TEXTS, totalWeight, transportDetail, weightsKnown, type PlanState } from './summary';
export { CargoCard, scrollToCargoCard, useShowTab } from './CargoCard';
export { DistributionControls } from './DistributionControls';
export { ProjectName, StatusPill, WorkingCopyBanner } from './Heading';
export { LayoutToolbar } from './Toolbar';
export { PAGE_MESSAGES } from './messages';
