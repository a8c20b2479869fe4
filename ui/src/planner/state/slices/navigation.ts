// Where the user is: the page, the cargo card's tab, the one open dialog and
// the mobile sidebar.
import type { CargoItem, Placement } from '../../../engine';
import type { SliceContext } from './slice';

export type Page = 'planner' | 'projects' | 'catalog' | 'help' | 'team' | 'linkport';
export type Tab = 'cargo' | 'equipment' | 'checks';

/** The one open dialog; opening another replaces it. */
export type ModalRecord =
  | { readonly type: 'cargo'; readonly cargo: CargoItem }
  | { readonly type: 'cargoOrder'; readonly cargoId: string }
  | { readonly type: 'cargoActions'; readonly cargo: CargoItem }
  | { readonly type: 'delete'; readonly cargo: CargoItem }
  | { readonly type: 'move'; readonly placement: Placement }
  | {
      readonly type:
        | 'templates'
        | 'import'
        | 'aiImport'
        | 'settings'
        | 'documentSettings'
        | 'branding'
        | 'share'
        | 'fleet'
        | 'pallets'
        | 'layoutHistory'
        | 'cloudTeam';
    };
export type ModalType = ModalRecord['type'];

export interface NavigationData {
  readonly page: Page;
  readonly tab: Tab;
  readonly modal: ModalRecord | null;
  readonly mobileSidebarOpen: boolean;
}

export interface NavigationActions {
  /** Shows a page, closes the mobile sidebar and keeps the freight fragment of the address in step. */
  showPage(page: Page): void;
  openModal(modal: ModalRecord): void;
  closeModal(): void;
}

export function initialNavigation(page: Page | undefined): NavigationData {
  return { page: page ?? 'planner', tab: 'cargo', modal: null, mobileSidebarOpen: false };
}

export function navigationActions({ set, get, init }: SliceContext): NavigationActions {
  return {
    showPage(page) {
      get().patch({ page, mobileSidebarOpen: false });
      init.linkportHash?.(page === 'linkport');
    },
    openModal(modal) {
      set({ modal });
    },
    closeModal() {
      if (get().modal !== null) set({ modal: null });
    },
  };
}
