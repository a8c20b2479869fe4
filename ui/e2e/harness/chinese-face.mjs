// The interface's Chinese face as the page sees it: whether it is loaded,
// when its file was asked for, and the language switcher's Chinese word
// (shown or not, its font and its width). An init script records the same
// when the start screen is first up, and when the page is first pressed.
import { waitUntil } from './wait.mjs';

/** The interface's quiet time (src/idle/when-quiet.ts): a load asked at once comes well within it. */
export const QUIET_MS = 2000;

/** In-page: the face's state now (as a function's source, for init scripts and evaluations). */
export const FACE_STATE_SOURCE = `() => {
  const face = [...document.fonts].find((f) => f.family.replace(/["']/g, '') === 'Noto Sans SC');
  const file = performance.getEntriesByType('resource').find((entry) => entry.name.endsWith('/fonts/UIChinese.woff2'));
  const word = document.querySelector('.language-switcher__caption [lang="zh-CN"]');
  const caption = document.querySelector('.language-switcher__caption');
  return {
    face: face ? face.status : 'none',
    askedAt: file ? file.startTime : null,
    wordShown: word ? word.checkVisibility({ checkVisibilityCSS: true }) : null,
    wordFont: word ? getComputedStyle(word).fontFamily : null,
    captionWidth: caption ? caption.getBoundingClientRect().width : null,
  };
}`;

/** Records the face's state when the start screen is first up, and the first press's time. */
export function recordChineseFace(page) {
  return page.addInitScript(`(() => {
    const state = ${FACE_STATE_SOURCE};
    new PerformanceObserver((list) => {
      if (list.getEntries().some((entry) => entry.name === 'start:screen')) window.__faceAtScreen ??= { ...state(), at: performance.now() };
    }).observe({ type: 'mark', buffered: true });
    addEventListener('pointerdown', () => { window.__firstPressAt ??= performance.now(); }, { capture: true });
  })()`);
}

export const faceState = (page) => page.evaluate(`(${FACE_STATE_SOURCE})()`);

/** The face's state at the start screen, once recorded. */
export async function faceAtScreen(page) {
  await page.waitForFunction(() => window.__faceAtScreen !== undefined);
  return page.evaluate(() => window.__faceAtScreen);
}

/** Waits until the face is loaded and the word shown, and gives the state then. */
export async function faceLoaded(page) {
  // Polled from outside: the page's policy refuses a predicate given as text.
  let state;
  await waitUntil('the Chinese face loaded and the word shown', async () => {
    state = await faceState(page);
    return state.face === 'loaded' && state.wordShown;
  });
  return state;
}
