export type Cancel = () => void;

/** Runs `task` once the page is idle (or after a short delay where idle callbacks are missing). */
export function whenIdle(task: () => void): Cancel {
  if (typeof requestIdleCallback === 'function') {
    const handle = requestIdleCallback(task, { timeout: 2000 });
    return () => cancelIdleCallback(handle);
  }
  const handle = setTimeout(task, 250);
  return () => clearTimeout(handle);
}
