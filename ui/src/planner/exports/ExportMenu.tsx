// The export control of the full layout's heading: a button that opens the
// drop-down of document languages and export entries. It shows a spinner
// while exporting and the loader instructions' progress while they report one,
// with a line under it saying that the document is being prepared.
import { Download } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { translate } from '../../i18n';
import { usePlanner, usePlannerContext } from '../context';
import { useExportPorts } from './context';
import { DocumentLanguageFields } from './DocumentLanguageFields';
import { useExportEntries, type ExportEntry } from './entries';
import { EXPORT_TEXTS } from './messages';
import './exports.css';

export function ExportEntryButton({ entry, className }: { entry: ExportEntry; className: string }) {
  return (
    <button type="button" className={className} data-testid={`export-${entry.id}`} disabled={entry.disabled} onClick={entry.run}>
      <span className={`${className}__label`}>{translate(entry.label)}</span>
      {entry.hint !== null ? <span className={`${className}__hint`}>{translate(entry.hint)}</span> : null}
    </button>
  );
}

/** The button's text: the instructions' progress while they report a total. */
export function exportButtonText(progress: { completed: number; total: number } | null): string {
  return progress !== null && progress.total > 0
    ? translate(EXPORT_TEXTS.progress, { p0: progress.completed, p1: progress.total })
    : translate(EXPORT_TEXTS.menu);
}

/** The line under the button while a document is built: its stage when it reports one. */
export function exportProgressText(progress: { completed: number; total: number } | null): string {
  return progress !== null && progress.total > 0
    ? translate(EXPORT_TEXTS.buildingStage, { p0: progress.completed, p1: progress.total })
    : translate(EXPORT_TEXTS.building);
}

export function ExportMenu() {
  const { store } = usePlannerContext();
  const { worker } = useExportPorts();
  const { menuOpen, exporting, loaderProgress } = usePlanner((state) => state.exports);
  const entries = useExportEntries();
  const control = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!menuOpen) return undefined;
    const close = () => store.getState().patchExports({ menuOpen: false });
    const key = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    const pointer = (event: PointerEvent) => {
      if (!(event.target instanceof Node) || !control.current?.contains(event.target)) close();
    };
    document.addEventListener('keydown', key);
    document.addEventListener('pointerdown', pointer);
    return () => {
      document.removeEventListener('keydown', key);
      document.removeEventListener('pointerdown', pointer);
    };
  }, [menuOpen, store]);

  return (
    <div className="export-menu" ref={control}>
      <button
        type="button"
        className="planner-button export-menu__button"
        data-testid="export-button"
        aria-haspopup="true"
        aria-expanded={menuOpen}
        aria-busy={exporting}
        disabled={exporting}
        onClick={() => {
          const open = !store.getState().exports.menuOpen;
          // The documents worker loads while the user picks an entry.
          if (open) worker?.warm();
          store.getState().patchExports({ menuOpen: open });
        }}
      >
        {exporting ? <span className="planner-spinner" aria-hidden="true" /> : <Download size={16} aria-hidden="true" />}
        {exportButtonText(loaderProgress)}
      </button>
      {exporting ? (
        <p className="export-menu__progress" role="status" data-testid="export-progress">
          {exportProgressText(loaderProgress)}
        </p>
      ) : null}
      {menuOpen ? (
        <div className="export-menu__panel" data-testid="export-menu">
          <DocumentLanguageFields />
          {entries.map((entry) => (
            <ExportEntryButton key={entry.id} entry={entry} className="export-entry" />
          ))}
        </div>
      ) : null}
    </div>
  );
}
