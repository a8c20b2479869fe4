import { describe, expect, it } from 'vitest';
import { englishLocaleNames, isSupportedLocale, nativeLocaleNames, normalizeLocale, supportedLocales, type Locale } from './locales';

describe('normalizeLocale', () => {
  it.each<[unknown, Locale | undefined]>([
    ['en', 'en'],
    ['zh-CN', 'zh-CN'],
    ['ZH-cn', 'zh-CN'],
    ['  DE  ', 'de'],
    ['NB_no', 'nb'],
    ['no', 'nb'],
    ['no-NO', 'nb'],
    ['nl-BE', 'nl'],
    ['fr_CA', 'fr'],
    ['zh-TW', 'zh-CN'],
    ['zh', 'zh-CN'],
    ['zh-Hant-HK', 'zh-CN'],
    ['de-AT', 'de'],
    ['en-US', 'en'],
    ['uk-UA', 'uk'],
    ['pt-BR', undefined],
    ['pt', undefined],
    ['-de', undefined],
    ['', undefined],
    ['   ', undefined],
    ['constructor', undefined],
    ['__proto__', undefined],
    [42, undefined],
    [null, undefined],
    [undefined, undefined],
    [['de'], undefined],
  ])('%j gives %j', (input, expected) => {
    expect(normalizeLocale(input)).toBe(expected);
  });
});

describe('the locale list', () => {
  it('names every supported code in both name tables, in list order', () => {
    expect([...nativeLocaleNames.keys()]).toEqual(supportedLocales);
    expect([...englishLocaleNames.keys()]).toEqual(supportedLocales);
  });

  it.each<[unknown, boolean]>([
    ['nb', true],
    ['zh-CN', true],
    ['zh-cn', false],
    ['no', false],
    [undefined, false],
  ])('isSupportedLocale(%j) is %j', (value, expected) => {
    expect(isSupportedLocale(value)).toBe(expected);
  });
});
