import { whenIdle, type Cancel } from './when-idle';

// A press, a key or a pointer on its way to a button: the user is acting, or
// about to. The wheel scrolls what they are reading.
const INPUTS = ['pointerdown', 'pointermove', 'keydown', 'wheel'] as const;

/** How long the user must have left the page alone. */
export const QUIET_MS = 2000;

/**
 * Runs `task` once the user has left the page alone for `quietMs` (every
 * input starts the wait again) and the page is then idle. An idle moment
 * alone comes too soon for work that holds the page's thread: the page idles
 * while the answer to a click waits on the host, and under a pointer moving
 * toward a button.
 */
export function whenQuiet(task: () => void, target: EventTarget = document, quietMs = QUIET_MS): Cancel {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let cancelIdle: Cancel | undefined;
  const options = { capture: true, passive: true } as const;
  const stopListening = () => {
    clearTimeout(timer);
    for (const type of INPUTS) target.removeEventListener(type, wait, options);
  };
  const quiet = () => {
    stopListening();
    cancelIdle = whenIdle(task);
  };
  function wait() {
    clearTimeout(timer);
    timer = setTimeout(quiet, quietMs);
  }
  for (const type of INPUTS) target.addEventListener(type, wait, options);
  wait();
  return () => {
    stopListening();
    cancelIdle?.();
  };
}
