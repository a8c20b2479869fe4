// The background workers' door into the translations: the English catalogue
// with the same rendering and recognition rules, and the catalogue loaders,
// without the page's language state, React or style sheets.
// Straight from the generated module: the page's runtime must not enter worker bundles.
import englishCatalog from '../generated/en';
import { Translations, type Translator } from '../translations';

export { Translations };

const english = new Translations(englishCatalog);

/** Renders in English, recognising texts rendered in English or Russian. */
export const translateEnglish: Translator = (text, params) => english.render('en', text, params);

export { msg } from '../msg';
export { fillPlaceholders } from '../templates';
export { catalogLoaders, englishCatalog } from '../catalogs';
export { isSupportedLocale, type LoadableLocale, type Locale } from '../locales';
export type { Catalog, TranslateParams, Translator } from '../translations';
