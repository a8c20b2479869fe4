// Window-wide input handling of the planner: the undo and Escape keys, and
// the lock that holds every input while an update is being applied.
import { useEffect } from 'react';

/** Keys typed into a field or a dialog belong to it. */
export function isOwnInputTarget(target: EventTarget | null): boolean {
  if (typeof Element === 'undefined' || !(target instanceof Element)) return false;
  if (target.closest('input, textarea, select, dialog, [role="dialog"]')) return true;
  return target instanceof HTMLElement && target.isContentEditable;
}

export interface KeyActions {
  undo(): void;
  redo(): void;
  /** Escape outside the 3D editor. */
  escape(): void;
  editorOpen(): boolean;
}

export function plannerKeyHandler(actions: KeyActions): (event: KeyboardEvent) => void {
  return (event) => {
    if (isOwnInputTarget(event.target)) return;
    if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'z') {
      event.preventDefault();
      if (event.shiftKey) actions.redo();
      else actions.undo();
      return;
    }
    if (event.key === 'Escape' && !actions.editorOpen()) actions.escape();
  };
}

export function usePlannerKeys(actions: KeyActions): void {
  useEffect(() => {
    const handler = plannerKeyHandler(actions);
    window.addEventListener('keydown', handler);
    return () => window.removeEventListener('keydown', handler);
  }, [actions]);
}

export const LOCKED_EVENTS = ['keydown', 'beforeinput', 'input', 'change', 'submit', 'click', 'dblclick', 'pointerdown', 'drop', 'paste'] as const;

/** While `locked`, every input event is stopped in the capture phase, before any handler of the page sees it. */
export function useUpdateLock(locked: boolean): void {
  useEffect(() => {
    if (!locked) return;
    const stop = (event: Event) => {
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    for (const name of LOCKED_EVENTS) window.addEventListener(name, stop, true);
    return () => {
      for (const name of LOCKED_EVENTS) window.removeEventListener(name, stop, true);
    };
  }, [locked]);
}
