// The export entries with their conditions, shared by the heading's menu and
// the simple result.
import { exportCargoCsv, exportProjectJson } from '../pages';
import { usePlanner, usePlannerContext } from '../context';
import { exportInstructionsPdf, exportPalletLabelsPdf, exportPlanPdf, hasPalletRow, shareCurrentPlan } from './actions';
import { useExportPorts } from './context';
import { EXPORT_TEXTS } from './messages';

export type EntryId = 'planPdf' | 'instructionsPdf' | 'labelsPdf' | 'branding' | 'share' | 'projectJson' | 'cargoCsv';

export interface ExportEntry {
  readonly id: EntryId;
  readonly label: string;
  readonly hint: string | null;
  readonly disabled: boolean;
  readonly run: () => void;
}

/** The entries in menu order. */
export function useExportEntries(): readonly ExportEntry[] {
  const ports = useExportPorts();
  const { store, select } = usePlannerContext();
  const hasPlan = usePlanner((state) => select.currentPlan(state) !== undefined);
  const pallets = usePlanner((state) => hasPalletRow(select.activeProject(state)));
  const { exporting, documentLanguageSaving } = usePlanner((state) => state.exports);
  const busy = exporting || documentLanguageSaving;
  const closeMenu = () => store.getState().patchExports({ menuOpen: false });
  const planHint = (hint: string) => (hasPlan ? hint : EXPORT_TEXTS.needsPlan);
  return [
    { id: 'planPdf', label: EXPORT_TEXTS.planPdf, hint: planHint(EXPORT_TEXTS.planPdfHint), disabled: busy || !hasPlan, run: () => void exportPlanPdf(ports) },
    {
      id: 'instructionsPdf',
      label: EXPORT_TEXTS.instructionsPdf,
      hint: planHint(EXPORT_TEXTS.instructionsPdfHint),
      disabled: busy || !hasPlan,
      run: () => void exportInstructionsPdf(ports),
    },
    { id: 'labelsPdf', label: EXPORT_TEXTS.labelsPdf, hint: EXPORT_TEXTS.labelsPdfHint, disabled: busy || !pallets, run: () => void exportPalletLabelsPdf(ports) },
    {
      id: 'branding',
      label: EXPORT_TEXTS.branding,
      hint: null,
      disabled: busy || ports.blocked,
      run: () => {
        closeMenu();
        store.getState().openModal({ type: 'branding' });
      },
    },
    { id: 'share', label: EXPORT_TEXTS.share, hint: null, disabled: busy, run: () => void shareCurrentPlan(store, ports.shareDialog) },
    {
      id: 'projectJson',
      label: EXPORT_TEXTS.projectJson,
      hint: EXPORT_TEXTS.projectJsonHint,
      disabled: false,
      run: () => {
        closeMenu();
        void exportProjectJson(ports.files);
      },
    },
    {
      id: 'cargoCsv',
      label: EXPORT_TEXTS.cargoCsv,
      hint: null,
      disabled: false,
      run: () => {
        closeMenu();
        void exportCargoCsv(ports.files);
      },
    },
  ];
}
