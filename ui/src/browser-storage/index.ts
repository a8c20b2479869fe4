// The page's local storage: the one module that reaches it. Every other
// area asks here and hands the answer on, so tests give a map of their own
// and nothing else names the browser's global.
export { browserStorage } from './browser-storage';
