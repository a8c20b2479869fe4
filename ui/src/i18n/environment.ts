// Where the chosen language is kept and shown outside the runtime: local
// storage, the address and the document. Tests give their own environment.
import { browserStorage } from '../browser-storage';
import { LANGUAGE_QUERY_PARAMETER, LANGUAGE_STORAGE_KEY, type Locale } from './locales';

export interface LocaleEnvironment {
  /** The stored code, or null; may throw when storage is unavailable. */
  readStoredLocale(): string | null;
  /** May throw when storage is unavailable or full. */
  writeStoredLocale(locale: Locale): void;
  /** The address's `lang` parameter, or null. */
  readQueryLocale(): string | null;
  /** Sets `lang` in the address, replacing the current history entry. */
  replaceQueryLocale(locale: Locale): void;
  /** The document's language and title. */
  showDocumentLocale(locale: Locale, title: string): void;
}

function decodedName(pair: string): string {
  const name = pair.split('=', 1)[0] ?? '';
  try {
    return decodeURIComponent(name.replaceAll('+', ' '));
  } catch {
    return name;
  }
}

/**
 * The query string with `lang` set to `locale`; every other parameter keeps
 * its exact text and place. `search` may start with "?".
 */
export function withLanguageParameter(search: string, locale: Locale): string {
  const query = search.startsWith('?') ? search.slice(1) : search;
  const pair = `${LANGUAGE_QUERY_PARAMETER}=${encodeURIComponent(locale)}`;
  const out: string[] = [];
  let placed = false;
  for (const part of query === '' ? [] : query.split('&')) {
    if (decodedName(part) !== LANGUAGE_QUERY_PARAMETER) {
      out.push(part);
    } else if (!placed) {
      out.push(pair);
      placed = true;
    }
  }
  if (!placed) out.push(pair);
  return `?${out.join('&')}`;
}

/** The page's storage, address and document; absent pieces (in a worker) are skipped. */
export function browserEnvironment(): LocaleEnvironment {
  const scope = globalThis as Partial<Pick<Window, 'location' | 'history' | 'document'>>;
  return {
    readStoredLocale: () => browserStorage()?.getItem(LANGUAGE_STORAGE_KEY) ?? null,
    writeStoredLocale: (locale) => browserStorage()?.setItem(LANGUAGE_STORAGE_KEY, locale),
    readQueryLocale: () =>
      scope.location ? new URLSearchParams(scope.location.search).get(LANGUAGE_QUERY_PARAMETER) : null,
    replaceQueryLocale: (locale) => {
      const { location, history } = scope;
      if (!location || !history) return;
      const search = withLanguageParameter(location.search, locale);
      history.replaceState(history.state, '', `${location.pathname}${search}${location.hash}`);
    },
    showDocumentLocale: (locale, title) => {
      const { document } = scope;
      if (!document) return;
      document.documentElement.lang = locale;
      document.title = title;
    },
  };
}
