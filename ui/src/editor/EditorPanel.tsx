// The 3D editor of one vehicle: the scene with an editor record, and the side
// panel with the inventory (add mode) or the selected unit's controls (move
// mode). State and actions live in EditorController; the view's parts each
// have their own file, and this one puts them together.
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type RefObject } from 'react';
import { EditorController, type PanelState } from './controller';
import { EditorSide } from './EditorSide';
import { EditorStage } from './EditorStage';
import { usePanelView } from './panel-view';
import type { EditorPanelProps } from './types';
import './EditorPanel.css';

const FIELD_SELECTOR = 'input, select, textarea, [contenteditable]:not([contenteditable="false"]), dialog, [role="dialog"]';
const PLACE_EVENT = 'tessmorvelle:first-person-place';
const EXPANDED_CLASS = 'editor-expanded-open';

export function EditorPanel(props: EditorPanelProps) {
  const [ctl] = useState(() => new EditorController(props));
  ctl.setProps(props);
  const state = useSyncExternalStore(ctl.subscribe, ctl.getState, ctl.getState);
  const viewport = useRef<HTMLDivElement>(null);

  useEffect(() => {
    ctl.firstPersonPlace = () => viewport.current?.querySelector('canvas')?.dispatchEvent(new Event(PLACE_EVENT));
    return () => {
      ctl.firstPersonPlace = undefined;
    };
  }, [ctl]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      const handled = ctl.key({
        key: event.key,
        ctrlKey: event.ctrlKey,
        metaKey: event.metaKey,
        altKey: event.altKey,
        inField: target !== null && (target.closest(FIELD_SELECTOR) !== null || (target as HTMLElement).isContentEditable === true),
        onButton: target?.closest('button') != null,
        pointerLocked: document.pointerLockElement !== null,
      });
      if (handled) event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [ctl]);

  useLayoutEffect(() => {
    if (!state.expanded) return;
    document.body.classList.add(EXPANDED_CLASS);
    return () => document.body.classList.remove(EXPANDED_CLASS);
  }, [state.expanded]);

  // Closing the editor drops its previews and the engine session behind them.
  useEffect(() => () => props.manual.close(), [props.manual]);

  return <EditorPanelView controller={ctl} state={state} viewportRef={viewport} />;
}

interface ViewProps {
  readonly controller: EditorController;
  readonly state: PanelState;
  readonly viewportRef?: RefObject<HTMLDivElement | null>;
}

/** The editor's markup for a controller's state. */
export function EditorPanelView({ controller: ctl, state, viewportRef }: ViewProps) {
  const view = usePanelView(ctl, state);
  return (
    <section className={`editor-panel${state.expanded ? ' editor-panel--expanded' : ''}`} data-mode={state.mode} data-view={state.view}>
      <EditorStage view={view} viewportRef={viewportRef} />
      <EditorSide view={view} />
    </section>
  );
}
