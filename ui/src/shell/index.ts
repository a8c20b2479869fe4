// The planner root and the shell's pieces around it: company profile, status,
// close guard, imported key and the About panel.
export { PlannerRoot } from './PlannerRoot';
export * from './branding';
export * from './status';
export * from './close-guard';
export * from './imported-key';
export {
  AboutPanel,
  DesktopManuals,
  ManualLink,
  onlineManualUrl,
  updateView,
  updateErrorText,
  installErrorCode,
  useUpdateStatus,
  OPEN_ABOUT_EVENT,
} from './about';
