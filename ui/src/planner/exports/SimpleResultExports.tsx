// The simple result's exports: the two PDFs people need most as buttons, the
// rest under "Other formats and actions", and the document settings dialog.
import { Modal } from '../../shell';
import { translate } from '../../i18n';
import { usePlanner, usePlannerContext } from '../context';
import type { ModalComponentProps } from '../context';
import { DocumentLanguageFields } from './DocumentLanguageFields';
import { useExportEntries, type EntryId } from './entries';
import { ExportEntryButton } from './ExportMenu';
import { EXPORT_TEXTS } from './messages';

const DIRECT: readonly EntryId[] = ['instructionsPdf', 'planPdf'];

export function SimpleResultExports() {
  const { store } = usePlannerContext();
  const entries = useExportEntries();
  const exporting = usePlanner((state) => state.exports.exporting);
  const byId = (id: EntryId) => entries.find((entry) => entry.id === id);
  return (
    <div className="simple-exports" data-testid="simple-exports" aria-busy={exporting}>
      <div className="simple-exports__direct">
        {DIRECT.map((id) => {
          const entry = byId(id);
          return entry ? <ExportEntryButton key={id} entry={{ ...entry, hint: null }} className="simple-export" /> : null;
        })}
      </div>
      <details className="simple-exports__more">
        <summary>{translate(EXPORT_TEXTS.otherFormats)}</summary>
        {entries
          .filter((entry) => !DIRECT.includes(entry.id))
          .map((entry) => (
            <ExportEntryButton key={entry.id} entry={entry} className="export-entry" />
          ))}
      </details>
      <button type="button" className="planner-button" data-testid="document-settings" onClick={() => store.getState().openModal({ type: 'documentSettings' })}>
        {translate(EXPORT_TEXTS.documentSettings)}
      </button>
    </div>
  );
}

export function DocumentSettingsDialog({ onClose }: ModalComponentProps<'documentSettings'>) {
  const saving = usePlanner((state) => state.exports.documentLanguageSaving);
  return (
    <Modal title={translate(EXPORT_TEXTS.documentSettings)} onClose={onClose}>
      <DocumentLanguageFields />
      <div className="export-dialog__actions">
        <button type="button" className="planner-button" data-testid="document-settings-done" disabled={saving} onClick={onClose}>
          {translate(EXPORT_TEXTS.done)}
        </button>
      </div>
    </Modal>
  );
}
