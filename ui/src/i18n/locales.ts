// The twelve interface languages, their names and the normalisation of
// outside language tags (address, storage, browser settings) to one of them.

export const supportedLocales = ['en', 'ru', 'zh-CN', 'es', 'de', 'pl', 'uk', 'ro', 'lt', 'nb', 'nl', 'fr'] as const;

export type Locale = (typeof supportedLocales)[number];

/** The ten languages whose catalogues are loaded on first use. */
export type LoadableLocale = Exclude<Locale, 'en' | 'ru'>;

export const loadableLocales: readonly LoadableLocale[] = supportedLocales.filter(
  (code): code is LoadableLocale => code !== 'en' && code !== 'ru',
);

/** Shown in the language switcher, each in its own language. */
// i18n-ignore: native names are never translated.
export const nativeLocaleNames: ReadonlyMap<Locale, string> = new Map<Locale, string>([
  ['en', 'English'],
  ['ru', 'Русский'],
  ['zh-CN', '简体中文'],
  ['es', 'Español'],
  ['de', 'Deutsch'],
  ['pl', 'Polski'],
  ['uk', 'Українська'],
  ['ro', 'Română'],
  ['lt', 'Lietuvių'],
  ['nb', 'Norsk bokmål'],
  ['nl', 'Nederlands'],
  ['fr', 'Français'],
]);

export const englishLocaleNames: ReadonlyMap<Locale, string> = new Map<Locale, string>([
  ['en', 'English'],
  ['ru', 'Russian'],
  ['zh-CN', 'Simplified Chinese'],
  ['es', 'Spanish'],
  ['de', 'German'],
  ['pl', 'Polish'],
  ['uk', 'Ukrainian'],
  ['ro', 'Romanian'],
  ['lt', 'Lithuanian'],
  ['nb', 'Norwegian Bokmål'],
  ['nl', 'Dutch'],
  ['fr', 'French'],
]);

/** Local-storage key of the chosen language. */
export const LANGUAGE_STORAGE_KEY = 'tessmorvelle.language.v1';
/** Address query parameter that carries the language. */
export const LANGUAGE_QUERY_PARAMETER = 'lang';

const byLowerCase: ReadonlyMap<string, Locale> = new Map(supportedLocales.map((code) => [code.toLowerCase(), code]));

const aliases: ReadonlyMap<string, Locale> = new Map<string, Locale>([
  ['nb-no', 'nb'],
  ['no', 'nb'],
  ['no-no', 'nb'],
  ['nl-nl', 'nl'],
  ['nl-be', 'nl'],
  ['fr-fr', 'fr'],
  ['fr-ca', 'fr'],
]);

export function isSupportedLocale(value: unknown): value is Locale {
  return typeof value === 'string' && (supportedLocales as readonly string[]).includes(value);
}

/** A supported code for a language tag, or undefined. */
export function normalizeLocale(value: unknown): Locale | undefined {
  if (typeof value !== 'string') return undefined;
  const tag = value.trim().toLowerCase().replaceAll('_', '-');
  if (tag === '') return undefined;
  const exact = byLowerCase.get(tag) ?? aliases.get(tag);
  if (exact) return exact;
  const language = tag.split('-', 1)[0] ?? '';
  if (language === 'zh') return 'zh-CN';
  return byLowerCase.get(language);
}
