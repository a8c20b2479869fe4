// The shell: what every page of the app stands on. The host ports (host/),
// the start and its failure screen (boot/), the desktop context with the
// dialog, the menu model and its bridge, file action messages and the error
// sentences (desktop/), and the pieces around the pages: company profile,
// status views, close guard, imported key, the About panel and the help
// section. The app's wiring over them is the app area's.
// First, before any schema is made: the host ports set the schema mode.
export * from './host';
export * from './boot';
export * from './desktop';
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
