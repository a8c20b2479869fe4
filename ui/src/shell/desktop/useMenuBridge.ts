import { useCallback, useEffect, useRef } from 'react';
import { enablementSignature, isMenuCommandId, matchMenuShortcut, menuEnablement, type MenuCommandId, type MenuContext, type MenuEnablement, type MenuPlatform } from './menu';

export type MenuHandlers = Partial<Record<MenuCommandId, () => void>>;

export interface MenuBridge {
  dispatch: (id: MenuCommandId) => void;
  enablement: MenuEnablement;
}

/**
 * The bridge's state outside React, so it can be tested without a renderer:
 * `update` is called on every render with the latest inputs.
 */
export class MenuBridgeCore {
  private signature: string | null = null;
  private enablement: MenuEnablement;
  private handlers: MenuHandlers = {};

  constructor(context: MenuContext) {
    this.enablement = menuEnablement(context);
  }

  /** Recomputes the enablement; returns it when its signature changed (publish it), else null. */
  update(context: MenuContext, handlers: MenuHandlers): MenuEnablement | null {
    this.enablement = menuEnablement(context);
    this.handlers = handlers;
    const signature = enablementSignature(this.enablement);
    if (signature === this.signature) return null;
    this.signature = signature;
    return this.enablement;
  }

  current(): MenuEnablement {
    return this.enablement;
  }

  /** A command disabled at arrival is dropped and never runs later. */
  dispatch(id: MenuCommandId): void {
    if (!this.enablement[id]) return;
    queueMicrotask(() => this.handlers[id]?.());
  }
}

export function useMenuBridge(
  platform: MenuPlatform,
  rendererShortcuts: readonly MenuCommandId[],
  context: MenuContext,
  handlers: MenuHandlers,
  onStates: (enablement: MenuEnablement) => void,
): MenuBridge {
  const core = useRef<MenuBridgeCore | null>(null);
  core.current ??= new MenuBridgeCore(context);
  const changed = core.current.update(context, handlers);
  const enablement = core.current.current();
  const signature = enablementSignature(enablement);
  const publish = useRef(onStates);
  publish.current = onStates;
  const pending = useRef<MenuEnablement | null>(null);
  if (changed) pending.current = changed;

  useEffect(() => {
    const next = pending.current;
    pending.current = null;
    if (next) publish.current(next);
  }, [signature]);

  const dispatch = useCallback((id: MenuCommandId) => core.current?.dispatch(id), []);

  const shortcutKey = rendererShortcuts.join(' ');
  useEffect(() => {
    if (shortcutKey === '') return;
    const wanted = new Set(shortcutKey.split(' '));
    const onKeyDown = (event: KeyboardEvent) => {
      const id = matchMenuShortcut(event, platform);
      if (id === null || !wanted.has(id)) return;
      event.preventDefault();
      dispatch(id);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [platform, shortcutKey, dispatch]);

  return { dispatch, enablement };
}

/** The native menu's clicks, for `onMenuCommand`: known ids go through `dispatch`, anything else is ignored. */
export function nativeMenuHandler(dispatch: (id: MenuCommandId) => void): (action: string) => void {
  return (action) => {
    if (isMenuCommandId(action)) dispatch(action);
  };
}
