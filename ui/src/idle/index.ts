// The page's idle moments: work that can wait for them, run there, so what
// the user waits on does not pay for it.
export { whenIdle, type Cancel } from './when-idle';
export { whenQuiet, QUIET_MS } from './when-quiet';
