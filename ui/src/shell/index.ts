// The shell's pieces around the planner: company profile, status, close
// guard, imported key, the About panel and the help section.
export * from './branding';
export * from './status';
export * from './close-guard';
export * from './imported-key';
export {
  AboutPanel,
  DesktopManuals,
  ManualLink,
  ManualRunner,
  onlineManualUrl,
  updateView,
  updateErrorText,
  installErrorCode,
  useUpdateStatus,
  OPEN_ABOUT_EVENT,
  OPEN_HELP_EVENT,
  ShellAbout,
  ShellHelp,
  type ManualRunnerState,
} from './about';
