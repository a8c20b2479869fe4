// The documents' own translations: the catalogues of the languages a document
// is written in, loaded on first use. They do not go through the page's
// language state, so the same builders run on the page and in a worker.
import { catalogLoaders, englishCatalog, isSupportedLocale, Translations, type Catalog, type LoadableLocale, type Locale, type Translator } from '../i18n/worker';

const translations = new Translations(englishCatalog);
const loading = new Map<Locale, Promise<void>>();

function loadCatalog(language: Locale): Promise<void> {
  if (translations.hasCatalog(language)) return Promise.resolve();
  let pending = loading.get(language);
  if (pending === undefined) {
    const loader = catalogLoaders.get(language as LoadableLocale);
    if (!isSupportedLocale(language) || loader === undefined) return Promise.reject(new RangeError(`No catalogue for ${String(language)}`));
    pending = loader().then(({ default: catalog }) => {
      if (!(catalog instanceof Map)) throw new RangeError(`No catalogue for ${language}`);
      translations.addCatalog(language, catalog as Catalog);
    });
    loading.set(language, pending);
    // A failed load is tried again by the next document.
    pending.catch(() => loading.delete(language));
  }
  return pending;
}

/**
 * The translator of `language`, its catalogue loaded. Texts rendered in any
 * of `recognised` (the interface's language, say) are recognised as well.
 */
export async function documentTranslator(language: Locale, recognised: readonly Locale[] = []): Promise<Translator> {
  await Promise.all([language, ...recognised].map(loadCatalog));
  return (text, params) => translations.render(language, text, params);
}
