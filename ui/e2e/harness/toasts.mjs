// The planner's toast, as the page showed it. A toast disappears 4.2 s after
// it was set, and a busy machine can let more than that pass between the
// action that raised it and the check that reads it; so every text the toast
// shows is recorded in the page from its start, and a check reads the record.
import { untilEqual } from './wait.mjs';

// Runs in the page before its scripts: appends each text the toast shows.
function recordToasts() {
  const seen = [];
  Object.defineProperty(window, '__qbToasts', { value: seen });
  new MutationObserver(() => {
    const text = document.querySelector('[data-testid="toast"]')?.textContent ?? '';
    if (text !== '' && text !== seen.at(-1)) seen.push(text);
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

export const installToastRecorder = (page) => page.addInitScript(recordToasts);

/** Waits until the last toast the page showed reads `expected` (it may be gone since). */
export const lastToast = (page, expected) =>
  untilEqual('toast', () => page.evaluate(() => window.__qbToasts.at(-1) ?? null), expected);
