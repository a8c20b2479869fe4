// The interface's start: the desktop platform installed, the app mounted
// under its error boundary, and the screen shown when it cannot start.
export { bootApp, type AppRoot, type DesktopRoot } from './boot';
export { AppErrorBoundary, FatalScreen } from './FatalScreen';
