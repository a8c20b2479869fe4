// The app: the wiring of the shell, the workspace session and the planner's
// store around the planner page and the pages beside it, and the frame
// around them (navigation, project switcher, file and cloud controls, save
// state), the menu's actions, the host's close and file hooks and the keys.
export { App, type AppProps } from './App';
