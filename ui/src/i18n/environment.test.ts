import { afterEach, describe, expect, it, vi } from 'vitest';
import { browserEnvironment, withLanguageParameter } from './environment';
import type { Locale } from './locales';

describe('withLanguageParameter', () => {
  it.each<[string, Locale, string]>([
    ['', 'de', '?lang=de'],
    ['?', 'de', '?lang=de'],
    ['?a=1', 'zh-CN', '?a=1&lang=zh-CN'],
    ['?lang=en&b=%20x+y', 'fr', '?lang=fr&b=%20x+y'],
    ['?a=1&lang=en&c=3&lang=ru', 'nb', '?a=1&lang=nb&c=3'],
    ['?la%6Eg=en', 'uk', '?lang=uk'],
    ['?lang', 'pl', '?lang=pl'],
    ['?language=de&xlang=fr', 'ro', '?language=de&xlang=fr&lang=ro'],
    ['?q=a&&z', 'lt', '?q=a&&z&lang=lt'],
    ['?%E0%A4%A=1', 'nl', '?%E0%A4%A=1&lang=nl'],
  ])('%j with %s gives %j', (search, locale, expected) => {
    expect(withLanguageParameter(search, locale)).toBe(expected);
  });
});

describe('browserEnvironment', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('does nothing where there is no page (a worker, Node)', () => {
    const environment = browserEnvironment();
    expect(environment.readStoredLocale()).toBeNull();
    expect(environment.readQueryLocale()).toBeNull();
    expect(() => {
      environment.writeStoredLocale('de');
      environment.replaceQueryLocale('de');
      environment.showDocumentLocale('de', 'Titel');
    }).not.toThrow();
  });

  it('keeps path, other parameters, fragment and history state when rewriting the address', () => {
    const replaceState = vi.fn();
    const state = { page: 3 };
    vi.stubGlobal('location', { pathname: '/plan/7', search: '?x=%20&lang=en', hash: '#top' });
    vi.stubGlobal('history', { state, replaceState });
    const environment = browserEnvironment();
    expect(environment.readQueryLocale()).toBe('en');
    environment.replaceQueryLocale('de');
    expect(replaceState).toHaveBeenCalledExactlyOnceWith(state, '', '/plan/7?x=%20&lang=de#top');
  });

  it('uses the language key of local storage and sets the document', () => {
    const items = new Map<string, string>([['tessmorvelle.language.v1', 'fr']]);
    vi.stubGlobal('localStorage', {
      getItem: (key: string) => items.get(key) ?? null,
      setItem: (key: string, value: string) => items.set(key, value),
    });
    const documentElement = { lang: '' };
    const page = { documentElement, title: '' };
    vi.stubGlobal('document', page);
    const environment = browserEnvironment();
    expect(environment.readStoredLocale()).toBe('fr');
    environment.writeStoredLocale('lt');
    environment.showDocumentLocale('lt', 'Quillabrandt — pakrovimo planuoklis');
    expect([items.get('tessmorvelle.language.v1'), documentElement.lang, page.title]).toEqual([
      'lt',
      'lt',
      'Quillabrandt — pakrovimo planuoklis',
    ]);
  });
});
