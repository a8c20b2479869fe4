// The interface's language state: the current language, the switch between
// languages with its persistence, and the loading of catalogues on first use.
import type { LocaleEnvironment } from './environment';
import { isSupportedLocale, normalizeLocale, type LoadableLocale, type Locale } from './locales';
import { msg } from './msg';
import { Translations, type Catalog, type Resolution, type TranslateParams, type Translator } from './translations';

/** Fetches one catalogue module; its default value is the catalogue. */
export type CatalogLoader = () => Promise<{ readonly default: unknown }>;

export interface LocaleRuntimeOptions {
  readonly english: Catalog;
  readonly loaders: ReadonlyMap<LoadableLocale, CatalogLoader>;
  readonly environment: LocaleEnvironment;
}

export interface LocaleRuntime {
  translate: Translator;
  translateText(locale: Locale, text: string | null | undefined, params?: TranslateParams): string;
  translatorFor(locale: Locale): Translator;
  resolveCatalogKey(text: string): Resolution;
  currentLocale(): Locale;
  /** Called after every switch; returns the function that removes the listener. */
  subscribeLocale(listener: () => void): () => void;
  /** Resolves once switched (or once a later switch has taken over); rejects when the catalogue cannot be loaded. */
  setLocale(locale: Locale, rewriteAddress?: boolean, persist?: boolean): Promise<void>;
  /** Switches to the address's language, else the stored one, else English; persists, leaves the address. */
  initLocale(): Promise<void>;
  loadCatalog(locale: Locale): Promise<void>;
}

export const DOCUMENT_TITLE_KEY = msg('Quillabrandt — планировщик загрузки');

export class CatalogLoadError extends Error {
  constructor(
    readonly locale: string,
    options?: ErrorOptions,
  ) {
    super(`The ${locale} catalogue could not be loaded`, options);
    this.name = 'CatalogLoadError';
  }
}

function ignoreFailure<T>(read: () => T): T | undefined {
  try {
    return read();
  } catch {
    return undefined;
  }
}

export function createLocaleRuntime({ english, loaders, environment }: LocaleRuntimeOptions): LocaleRuntime {
  const translations = new Translations(english);
  const listeners = new Set<() => void>();
  const loading = new Map<Locale, Promise<void>>();
  let current: Locale = 'en';
  // Each switch takes the next number; only the latest request may apply, so
  // quick successive choices end in the one made last.
  let generation = 0;

  const translateText = (locale: Locale, text: string | null | undefined, params?: TranslateParams): string =>
    translations.render(locale, text, params);

  function loadCatalog(locale: Locale): Promise<void> {
    if (!isSupportedLocale(locale)) return Promise.reject(new RangeError(`Unsupported locale: ${String(locale)}`));
    if (translations.hasCatalog(locale)) return Promise.resolve();
    const pending = loading.get(locale);
    if (pending) return pending;
    const loader = loaders.get(locale as LoadableLocale);
    if (!loader) return Promise.reject(new CatalogLoadError(locale));
    let fetched: Promise<{ readonly default: unknown }>;
    try {
      fetched = loader();
    } catch (cause) {
      fetched = Promise.reject(cause);
    }
    const load = fetched
      .then(
        (module) => {
          if (!(module.default instanceof Map)) throw new CatalogLoadError(locale);
          translations.addCatalog(locale, module.default as Catalog);
        },
        (cause: unknown) => {
          throw new CatalogLoadError(locale, { cause });
        },
      )
      .finally(() => loading.delete(locale));
    loading.set(locale, load);
    return load;
  }

  async function setLocale(locale: Locale, rewriteAddress = true, persist = true): Promise<void> {
    if (!isSupportedLocale(locale)) throw new RangeError(`Unsupported locale: ${String(locale)}`);
    const mine = ++generation;
    await loadCatalog(locale);
    if (mine !== generation) return;
    current = locale;
    if (persist) ignoreFailure(() => environment.writeStoredLocale(locale));
    // The switch has happened; an address that cannot be rewritten must not hide it from listeners.
    if (rewriteAddress) ignoreFailure(() => environment.replaceQueryLocale(locale));
    environment.showDocumentLocale(locale, translateText(locale, DOCUMENT_TITLE_KEY));
    for (const listener of [...listeners]) listener();
  }

  return {
    translate: (text, params) => translations.render(current, text, params),
    translateText,
    translatorFor: (locale) => (text, params) => translations.render(locale, text, params),
    resolveCatalogKey: (text) => translations.resolve(text),
    currentLocale: () => current,
    subscribeLocale(listener) {
      const own = () => listener();
      listeners.add(own);
      return () => {
        listeners.delete(own);
      };
    },
    setLocale,
    initLocale() {
      const choice =
        normalizeLocale(ignoreFailure(() => environment.readQueryLocale())) ??
        normalizeLocale(ignoreFailure(() => environment.readStoredLocale())) ??
        'en';
      return setLocale(choice, false, true);
    },
    loadCatalog,
  };
}
