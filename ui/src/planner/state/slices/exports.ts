// The export menu: open or not, a document being built and its progress,
// and the document language being saved.
import { merged, type SliceContext } from './slice';

export interface ExportState {
  readonly menuOpen: boolean;
  readonly exporting: boolean;
  readonly loaderProgress: { readonly completed: number; readonly total: number } | null;
  readonly documentLanguageSaving: boolean;
}

export const IDLE_EXPORTS: ExportState = Object.freeze({ menuOpen: false, exporting: false, loaderProgress: null, documentLanguageSaving: false });

export interface ExportsActions {
  patchExports(fields: Partial<ExportState>): void;
}

export function exportsActions({ set, get }: SliceContext): ExportsActions {
  return {
    patchExports(fields) {
      const exports = merged(get().exports, fields);
      if (exports !== get().exports) set({ exports });
    },
  };
}
