import { describe, expect, it, vi } from 'vitest';
import { english, french, german } from './catalogs.fixture';
import type { LocaleEnvironment } from './environment';
import type { LoadableLocale, Locale } from './locales';
import { CatalogLoadError, createLocaleRuntime, type CatalogLoader } from './runtime';
import type { Catalog } from './translations';

/** A page whose storage, address and document are records. */
class FakePage implements LocaleEnvironment {
  stored: string | null = null;
  query: string | null = null;
  storageFails = false;
  addressFails = false;
  lang = '';
  title = '';
  readonly writes: string[] = [];
  readonly rewrites: string[] = [];

  readStoredLocale() {
    if (this.storageFails) throw new DOMException('denied', 'SecurityError');
    return this.stored;
  }
  writeStoredLocale(locale: Locale) {
    if (this.storageFails) throw new DOMException('full', 'QuotaExceededError');
    this.writes.push(locale);
    this.stored = locale;
  }
  readQueryLocale() {
    return this.query;
  }
  replaceQueryLocale(locale: Locale) {
    if (this.addressFails) throw new DOMException('denied', 'SecurityError');
    this.rewrites.push(locale);
    this.query = locale;
  }
  showDocumentLocale(locale: Locale, title: string) {
    this.lang = locale;
    this.title = title;
  }
}

interface Deferred {
  resolve(catalog: unknown): void;
  reject(error: unknown): void;
}

/** Loaders that answer only when the test says so; counts fetches. */
function manualLoaders() {
  const waiting = new Map<LoadableLocale, Deferred[]>();
  const fetches: LoadableLocale[] = [];
  const loaders = new Map<LoadableLocale, CatalogLoader>();
  for (const locale of ['de', 'fr', 'nl'] as const) {
    loaders.set(
      locale,
      () =>
        new Promise((resolve, reject) => {
          fetches.push(locale);
          const list = waiting.get(locale) ?? [];
          list.push({ resolve: (catalog) => resolve({ default: catalog }), reject });
          waiting.set(locale, list);
        }),
    );
  }
  const take = (locale: LoadableLocale): Deferred => {
    const next = waiting.get(locale)?.shift();
    if (!next) throw new Error(`no pending load of ${locale}`);
    return next;
  };
  return { loaders, fetches, take };
}

/** Loaders that answer at once with the fixture catalogues. */
function readyLoaders(): Map<LoadableLocale, CatalogLoader> {
  const catalogs: [LoadableLocale, Catalog][] = [
    ['de', german],
    ['fr', french],
    ['nl', new Map([['Сохранить', 'Opslaan']])],
  ];
  return new Map(catalogs.map(([locale, catalog]) => [locale, () => Promise.resolve({ default: catalog })]));
}

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

describe('setLocale', () => {
  it('loads, switches, persists, rewrites the address, sets the document, then tells listeners', async () => {
    const page = new FakePage();
    const runtime = createLocaleRuntime({ english, loaders: readyLoaders(), environment: page });
    const seen: Locale[] = [];
    runtime.subscribeLocale(() => seen.push(runtime.currentLocale()));
    expect(runtime.currentLocale()).toBe('en');
    await runtime.setLocale('de');
    expect(runtime.currentLocale()).toBe('de');
    expect(runtime.translate('Сохранить')).toBe('Speichern');
    expect([page.writes, page.rewrites, page.lang, page.title]).toEqual([['de'], ['de'], 'de', 'Quillabrandt — Ladeplaner']);
    expect(seen).toEqual(['de']);
  });

  it.each<[string, boolean, boolean, string[], string[]]>([
    ['neither persists nor rewrites', false, false, [], []],
    ['persists only', false, true, ['ru'], []],
    ['rewrites only', true, false, [], ['ru']],
  ])('%s when asked', async (_, rewrite, persist, writes, rewrites) => {
    const page = new FakePage();
    const runtime = createLocaleRuntime({ english, loaders: readyLoaders(), environment: page });
    await runtime.setLocale('ru', rewrite, persist);
    expect([page.writes, page.rewrites, page.lang, page.title]).toEqual([writes, rewrites, 'ru', 'Quillabrandt — планировщик загрузки']);
  });

  it('ignores storage and address that fail', async () => {
    const page = Object.assign(new FakePage(), { storageFails: true, addressFails: true });
    const runtime = createLocaleRuntime({ english, loaders: readyLoaders(), environment: page });
    const listener = vi.fn();
    runtime.subscribeLocale(listener);
    await runtime.setLocale('fr');
    expect([runtime.currentLocale(), page.title, listener.mock.calls.length]).toEqual([
      'fr',
      'Quillabrandt — planificateur de chargement',
      1,
    ]);
  });

  it.each<[string, (d: Deferred) => void]>([
    ['a failed fetch', (d) => d.reject(new TypeError('network'))],
    ['a module that is no catalogue', (d) => d.resolve({ 'Сохранить': 'Speichern' })],
  ])('rejects on %s and changes nothing', async (_, answer) => {
    const page = new FakePage();
    page.stored = 'nl';
    const { loaders, take } = manualLoaders();
    const runtime = createLocaleRuntime({ english, loaders, environment: page });
    await runtime.setLocale('ru', false, false);
    const before = { ...page };
    const listener = vi.fn();
    runtime.subscribeLocale(listener);
    const switching = runtime.setLocale('de');
    answer(take('de'));
    await expect(switching).rejects.toBeInstanceOf(CatalogLoadError);
    expect(runtime.currentLocale()).toBe('ru');
    expect({ ...page }).toEqual(before);
    expect(listener).not.toHaveBeenCalled();
  });

  it('fetches again after a failure', async () => {
    const { loaders, take, fetches } = manualLoaders();
    const runtime = createLocaleRuntime({ english, loaders, environment: new FakePage() });
    const first = runtime.setLocale('de');
    take('de').reject(new Error('offline'));
    await expect(first).rejects.toThrow(CatalogLoadError);
    const second = runtime.setLocale('de');
    take('de').resolve(german);
    await second;
    expect([runtime.currentLocale(), fetches]).toEqual(['de', ['de', 'de']]);
  });

  it.each<[string, LoadableLocale[]]>([
    ['the earlier catalogue arrives last', ['fr', 'de']],
    ['the earlier catalogue arrives first', ['de', 'fr']],
  ])('ends in the language requested last when %s', async (_, arrival) => {
    const page = new FakePage();
    const { loaders, take } = manualLoaders();
    const runtime = createLocaleRuntime({ english, loaders, environment: page });
    const seen: Locale[] = [];
    runtime.subscribeLocale(() => seen.push(runtime.currentLocale()));
    const switches = [runtime.setLocale('de'), runtime.setLocale('fr')];
    for (const locale of arrival) {
      take(locale).resolve(locale === 'de' ? german : french);
      await flush();
    }
    await Promise.all(switches);
    expect([runtime.currentLocale(), page.writes, page.rewrites, page.lang, seen]).toEqual(['fr', ['fr'], ['fr'], 'fr', ['fr']]);
    expect(page.title).toBe('Quillabrandt — planificateur de chargement');
  });

  it('is not taken over by a later request that fails or names no language', async () => {
    const { loaders, take } = manualLoaders();
    const runtime = createLocaleRuntime({ english, loaders, environment: new FakePage() });
    const first = runtime.setLocale('de');
    await expect(runtime.setLocale('pt' as Locale)).rejects.toThrow(RangeError);
    take('de').resolve(german);
    await first;
    expect(runtime.currentLocale()).toBe('de');
    const lost = runtime.setLocale('fr');
    const failed = runtime.setLocale('nl');
    take('nl').reject(new Error('offline'));
    await expect(failed).rejects.toThrow(CatalogLoadError);
    take('fr').resolve(french);
    await lost;
    expect(runtime.currentLocale()).toBe('de');
  });

  it('stops calling a listener once it is removed', async () => {
    const runtime = createLocaleRuntime({ english, loaders: readyLoaders(), environment: new FakePage() });
    const listener = vi.fn();
    const remove = runtime.subscribeLocale(listener);
    await runtime.setLocale('de');
    remove();
    await runtime.setLocale('fr');
    expect(listener).toHaveBeenCalledTimes(1);
  });
});

describe('loadCatalog', () => {
  it('fetches each catalogue once, however often it is asked for', async () => {
    const { loaders, take, fetches } = manualLoaders();
    const runtime = createLocaleRuntime({ english, loaders, environment: new FakePage() });
    const both = Promise.all([runtime.loadCatalog('de'), runtime.loadCatalog('de')]);
    take('de').resolve(german);
    await both;
    await Promise.all([runtime.loadCatalog('de'), runtime.loadCatalog('en'), runtime.loadCatalog('ru')]);
    expect(fetches).toEqual(['de']);
  });

  it('adds the catalogue to recognition without switching', async () => {
    const runtime = createLocaleRuntime({ english, loaders: readyLoaders(), environment: new FakePage() });
    const stored = 'Fehler: Zeile 4 ist leer';
    expect(runtime.translate(stored)).toBe(stored);
    await runtime.loadCatalog('de');
    expect([runtime.currentLocale(), runtime.translate(stored)]).toEqual(['en', 'Error: line 4 is empty']);
  });
});

describe('translation through the runtime', () => {
  it('shows a German rendering in French after a switch', async () => {
    const runtime = createLocaleRuntime({ english, loaders: readyLoaders(), environment: new FakePage() });
    await runtime.setLocale('de');
    const stored = runtime.translate('Груз {p0} не помещается в кузов {p1}', { p0: 'Kiste 7', p1: '2' });
    expect(stored).toBe('Ladung Kiste 7 passt nicht in den Laderaum 2');
    await runtime.setLocale('fr');
    expect(runtime.translate(stored)).toBe('La marchandise Kiste 7 ne tient pas dans la caisse 2');
    expect(runtime.resolveCatalogKey(stored)).toEqual({ key: 'Груз {p0} не помещается в кузов {p1}', params: { p0: 'Kiste 7', p1: '2' } });
  });

  it('binds translatorFor and translateText to their language, not the current one', async () => {
    const runtime = createLocaleRuntime({ english, loaders: readyLoaders(), environment: new FakePage() });
    await runtime.loadCatalog('nl');
    const dutch = runtime.translatorFor('nl');
    await runtime.setLocale('de');
    expect([dutch('Сохранить'), runtime.translateText('ru', 'Save'), runtime.translate('Save')]).toEqual([
      'Opslaan',
      'Сохранить',
      'Speichern',
    ]);
  });
});

describe('initLocale', () => {
  it.each<[string, string | null, string | null | 'fails', Locale]>([
    ['the address first', 'de', 'fr', 'de'],
    ['the address, normalised', 'zh-TW', 'fr', 'zh-CN'],
    ['storage when the address names no supported language', 'pt-BR', 'fr', 'fr'],
    ['storage when there is no address language', null, 'NB_no', 'nb'],
    ['English when neither gives one', '', 'xx', 'en'],
    ['English when storage cannot be read', null, 'fails', 'en'],
    ['the address when storage cannot be read', 'nl-BE', 'fails', 'nl'],
  ])('takes %s', async (_, query, stored, expected) => {
    const page = new FakePage();
    page.query = query;
    if (stored === 'fails') page.storageFails = true;
    else page.stored = stored;
    const loaders = readyLoaders();
    for (const locale of ['zh-CN', 'nb'] as const) loaders.set(locale, () => Promise.resolve({ default: new Map() }));
    const runtime = createLocaleRuntime({ english, loaders, environment: page });
    await runtime.initLocale();
    expect(runtime.currentLocale()).toBe(expected);
    expect(page.rewrites).toEqual([]);
    expect(page.lang).toBe(expected);
    if (!page.storageFails) expect(page.writes).toEqual([expected]);
  });

  it('rejects when the chosen catalogue cannot be loaded', async () => {
    const page = new FakePage();
    page.stored = 'de';
    const runtime = createLocaleRuntime({
      english,
      loaders: new Map([['de', () => Promise.reject(new Error('offline'))]]),
      environment: page,
    });
    await expect(runtime.initLocale()).rejects.toThrow(CatalogLoadError);
    expect([runtime.currentLocale(), page.writes]).toEqual(['en', []]);
  });
});
