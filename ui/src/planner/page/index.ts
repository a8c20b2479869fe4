// The planner page in full mode: heading, summary cards, toolbar, the
// distribution controls, and the project settings dialog and its save.
export { FullPage } from './FullPage';
export { PageActionsProvider, usePageActions, type PageActions } from './context';
export { pageDialogs } from './dialogs';
export { ProjectSettingsDialog, type ProjectSettingsDialogProps } from './ProjectSettingsDialog';
export { saveProjectSettings, settingsChanges, projectSettings } from './settings';
export { TOOLBAR_ORDER, type ToolbarButton, type ToolbarButtons } from './Toolbar';
export { distributionChoice, distributionPatch } from './DistributionControls';
export { transportDetail, weightsKnown } from './summary';
export { PAGE_MESSAGES } from './messages';
