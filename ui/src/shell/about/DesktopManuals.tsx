// The list of bundled manuals on the help page: one row per interface
// language, the current one first.
import { nativeLocaleNames, translate, type Locale } from '../../i18n';
import { manualOrder } from './manuals';
import './about.css';

export interface DesktopManualsProps {
  locale: Locale;
  busyLocale: Locale | null;
  onSavePdf: (locale: Locale) => void;
  onOpenOnline: (locale: Locale) => void;
}

export function DesktopManuals({ locale, busyLocale, onSavePdf, onOpenOnline }: DesktopManualsProps) {
  const busy = busyLocale !== null;
  return (
    <section className="manuals" data-testid="manuals" aria-busy={busy}>
      <h3 className="manuals__title">{translate('Руководства без интернета')}</h3>
      <p className="manuals__text">
        {translate('Руководства на всех языках интерфейса встроены в приложение. Сохраните PDF на нужном языке в любую папку; сеть не требуется.')}
      </p>
      <ul className="manuals__list">
        {manualOrder(locale).map((code) => {
          const name = nativeLocaleNames.get(code) ?? code;
          return (
            <li key={code} className="manuals__row" data-locale={code} aria-busy={busyLocale === code}>
              <span className="manuals__language" lang={code} translate="no">
                {name}
              </span>
              {busyLocale === code ? <span className="about__spinner" aria-hidden="true" /> : null}
              <button
                type="button"
                className="about__button"
                disabled={busy}
                aria-label={translate('Сохранить PDF: {p0}', { p0: name })}
                data-action="save"
                onClick={() => onSavePdf(code)}
              >
                {translate('Сохранить PDF')}
              </button>
              <button
                type="button"
                className="about__button"
                disabled={busy}
                aria-label={translate('Открыть онлайн-руководство: {p0}', { p0: name })}
                data-action="online"
                onClick={() => onOpenOnline(code)}
              >
                {translate('Онлайн')}
              </button>
            </li>
          );
        })}
      </ul>
      <p className="manuals__note">
        {translate('Онлайн-руководство открывается в браузере и требует сети. PDF без интернета работают всегда.')}
      </p>
    </section>
  );
}
