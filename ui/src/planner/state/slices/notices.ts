// The toast: one notice at a time, gone 4,200 ms after it was last set.
import type { SliceContext } from './slice';

/** What a toast reports: done as asked, refused or done in part, or neither. */
export type NoticeTone = 'success' | 'warning' | 'info';

export const TOAST_MS = 4_200;

export interface NoticeData {
  readonly toast: string;
  readonly toastTone: NoticeTone;
}

export interface NoticeActions {
  /**
   * Shows a toast; it disappears 4,200 ms after it was last set. Only a
   * success carries the success mark; a refusal or a partial result is a
   * warning, anything else plain information.
   */
  notify(text: string, tone?: NoticeTone): void;
  dismissToast(): void;
  /** Ends the toast's timer (the root unmounts). */
  dispose(): void;
}

export const NO_NOTICE: NoticeData = Object.freeze({ toast: '', toastTone: 'info' });

export function noticeActions({ set, get }: SliceContext): NoticeActions {
  let toastTimer: ReturnType<typeof setTimeout> | undefined;
  return {
    notify(text, tone = 'info') {
      clearTimeout(toastTimer);
      set({ toast: text, toastTone: tone });
      toastTimer = setTimeout(() => {
        toastTimer = undefined;
        set({ toast: '' });
      }, TOAST_MS);
    },
    dismissToast() {
      clearTimeout(toastTimer);
      toastTimer = undefined;
      if (get().toast !== '') set({ toast: '' });
    },
    dispose() {
      clearTimeout(toastTimer);
      toastTimer = undefined;
    },
  };
}
