// The loaded catalogues with their lookup: rendering a key in a language and
// recognising a text that was already rendered. No DOM and no module state,
// so the background workers use it bound to English.
import type { Locale } from './locales';
import { fillPlaceholders, fixedLength, matchTemplate, placeholdersOf, templateOf, type PlaceholderValues, type Template } from './templates';

/** One language's texts, keyed by the Russian source text. */
export type Catalog = ReadonlyMap<string, string>;

/** Values for {p0}, {p1}, …; undefined keeps the placeholder, null renders as nothing. */
export type TranslateParams = PlaceholderValues;

export type Translator = (text: string | null | undefined, params?: TranslateParams) => string;

export interface Resolution {
  readonly key: string;
  readonly params?: Readonly<Record<string, string>>;
}

/** Longer texts are never matched against templates. */
export const MAX_RECOGNISED_LENGTH = 2000;
/** Texts with more placeholders than this give no template. */
const MAX_TEMPLATE_PLACEHOLDERS = 8;

interface Index {
  readonly reverse: ReadonlyMap<string, string>;
  readonly templates: readonly Template[];
}

export class Translations {
  // Load order: English first, Russian second, then as loaded.
  private readonly catalogs = new Map<Locale, Catalog>();
  private index: Index | undefined;

  constructor(private readonly english: Catalog) {
    this.catalogs.set('en', english);
    this.catalogs.set('ru', new Map());
  }

  hasCatalog(locale: Locale): boolean {
    return this.catalogs.has(locale);
  }

  loadedLocales(): Locale[] {
    return [...this.catalogs.keys()];
  }

  addCatalog(locale: Locale, catalog: Catalog): void {
    if (this.catalogs.has(locale)) return;
    this.catalogs.set(locale, catalog);
    this.index = undefined;
  }

  /** Renders `text` in `locale`; without parameters a rendered text is recognised first. */
  render(locale: Locale, text: string | null | undefined, params?: TranslateParams): string {
    const whole = text ?? '';
    const core = whole.trim();
    if (core === '') return whole;
    const leading = whole.slice(0, whole.length - whole.trimStart().length);
    const trailing = whole.slice(whole.trimEnd().length);
    let key = core;
    let values: TranslateParams | undefined = params;
    if (params === undefined) {
      const resolved = this.resolve(core);
      key = resolved.key;
      values = resolved.params;
    }
    const chosen = locale === 'ru' ? key : (this.catalogs.get(locale)?.get(key) ?? this.english.get(key) ?? key);
    return leading + (values === undefined ? chosen : fillPlaceholders(chosen, values)) + trailing;
  }

  /** The key and parameters that `text` is a rendering of; unknown texts are their own key. */
  resolve(text: string): Resolution {
    // A key is its own resolution; the index over every catalogue is built
    // only for a text that is not one (the start renders keys alone).
    if (this.english.has(text)) return { key: text };
    const index = (this.index ??= this.buildIndex());
    const known = index.reverse.get(text);
    if (known !== undefined) return { key: known };
    if (text.length <= MAX_RECOGNISED_LENGTH) {
      for (const template of index.templates) {
        const values = matchTemplate(template, text);
        if (values) return { key: template.key, params: Object.fromEntries(values) };
      }
    }
    return { key: text };
  }

  private buildIndex(): Index {
    const reverse = new Map<string, string>();
    const built: { template: Template; length: number }[] = [];
    for (const key of this.english.keys()) {
      const texts = new Set<string>([key]);
      for (const catalog of this.catalogs.values()) {
        const entry = catalog.get(key);
        if (entry !== undefined) texts.add(entry);
      }
      const length = fixedLength(key);
      for (const text of texts) {
        if (!reverse.has(text)) reverse.set(text, key);
        const count = text.includes('{p') ? placeholdersOf(text).length : 0;
        if (count >= 1 && count <= MAX_TEMPLATE_PLACEHOLDERS) built.push({ template: templateOf(key, text), length });
      }
    }
    // Most specific first; the sort is stable, so equal lengths keep building order.
    built.sort((a, b) => b.length - a.length);
    return { reverse, templates: built.map((entry) => entry.template) };
  }
}
