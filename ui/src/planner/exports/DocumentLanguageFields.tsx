// The document language and the second instruction language of the active
// project. Their changes go straight to the workspace, without history.
import { nativeLocaleNames, supportedLocales, translate } from '../../i18n';
import { usePlanner, usePlannerContext } from '../context';
import { setDocumentLanguage } from './actions';
import { useExportPorts } from './context';
import { EXPORT_TEXTS } from './messages';

export function DocumentLanguageFields() {
  const ports = useExportPorts();
  const { select } = usePlannerContext();
  const project = usePlanner(select.activeProject);
  const { exporting, documentLanguageSaving } = usePlanner((state) => state.exports);
  const disabled = ports.blocked || exporting || documentLanguageSaving;
  const field = (secondary: boolean, label: string, empty: string, value: string | undefined) => (
    <label className="export-language">
      <span className="export-language__label">{translate(label)}</span>
      <select
        data-testid={secondary ? 'document-second-language' : 'document-language'}
        value={value ?? ''}
        disabled={disabled}
        onChange={(event) => void setDocumentLanguage(ports.write, event.target.value, secondary)}
      >
        <option value="">{translate(empty)}</option>
        {supportedLocales.map((locale) => (
          <option key={locale} value={locale}>
            {nativeLocaleNames.get(locale)}
          </option>
        ))}
      </select>
    </label>
  );
  return (
    <div className="export-languages" data-testid="document-languages">
      {field(false, EXPORT_TEXTS.documentLanguage, EXPORT_TEXTS.sameAsInterface, project.documentLanguage)}
      <p className="export-language__hint">{translate(EXPORT_TEXTS.languageHint)}</p>
      {field(true, EXPORT_TEXTS.secondLanguage, EXPORT_TEXTS.noSecondLanguage, project.documentSecondaryLanguage)}
    </div>
  );
}
