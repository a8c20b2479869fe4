// The About panel, the manual list and the update view.
export { AboutPanel, AboutPopover, OPEN_ABOUT_EVENT, escapeClosesPanel, type AboutPanelProps } from './AboutPanel';
export { DesktopManuals, type DesktopManualsProps } from './DesktopManuals';
export { ManualLink, ManualLinkView, manualLinkMessage } from './ManualLink';
export { ShellAbout, ShellHelp, OPEN_HELP_EVENT } from './ShellAbout';
export { onlineManualUrl, manualOrder, ManualRunner, type ManualRunnerState, type ManualNotice } from './manuals';
export { updateView, updateErrorText, installErrorCode, type UpdateView, type UpdateButton, type UpdateActionId, type UpdateTone } from './update-view';
export { useUpdateStatus, UpdateActions, afterStatus, type UpdateActionState } from './useUpdateStatus';
