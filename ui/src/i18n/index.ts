// The interface's translation runtime: every text shown to the user passes
// through `translate`, keyed by its Russian source text.
export {
  translate,
  translateText,
  translatorFor,
  resolveCatalogKey,
  currentLocale,
  subscribeLocale,
  setLocale,
  initLocale,
  loadCatalog,
} from './instance';
export {
  supportedLocales,
  loadableLocales,
  nativeLocaleNames,
  englishLocaleNames,
  isSupportedLocale,
  normalizeLocale,
  LANGUAGE_STORAGE_KEY,
  LANGUAGE_QUERY_PARAMETER,
  type Locale,
  type LoadableLocale,
} from './locales';
export { msg } from './msg';
export { useLocale } from './useLocale';
export { LanguageSwitcher } from './LanguageSwitcher';
export {
  Translations,
  MAX_RECOGNISED_LENGTH,
  type Catalog,
  type Resolution,
  type TranslateParams,
  type Translator,
} from './translations';
export { englishCatalog } from './catalogs';
export { fillPlaceholders } from './templates';
export { CatalogLoadError, DOCUMENT_TITLE_KEY } from './runtime';
