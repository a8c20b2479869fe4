import { describe, expect, it } from 'vitest';
import { english, french, german } from './catalogs.fixture';
import type { Locale } from './locales';
import { Translations, type TranslateParams } from './translations';

function loaded(...locales: ('de' | 'fr')[]): Translations {
  const translations = new Translations(english);
  for (const locale of locales) translations.addCatalog(locale, locale === 'de' ? german : french);
  return translations;
}

const VERSION = 'Версия {p0} готова к установке.';

describe('rendering', () => {
  it.each<[string, Locale, string | null | undefined, TranslateParams | undefined, string]>([
    ['a key in English', 'en', 'Сохранить', undefined, 'Save'],
    ['a key in Russian is the key', 'ru', 'Сохранить', undefined, 'Сохранить'],
    ['blanks around the text are kept', 'en', '  Сохранить ', undefined, '  Save '],
    ['any white space is kept', 'de', '\n\tСохранить\u00a0', undefined, '\n\tSpeichern\u00a0'],
    ['a parameter is filled', 'en', VERSION, { p0: '0.23.1' }, 'Version 0.23.1 is ready to install.'],
    ['a number parameter gives its text', 'de', VERSION, { p0: 3 }, 'Version 3 ist zur Installation bereit.'],
    ['Russian fills the key', 'ru', VERSION, { p0: '0.23.1' }, 'Версия 0.23.1 готова к установке.'],
    ['an undefined parameter keeps {pN}', 'en', VERSION, { p0: undefined }, 'Version {p0} is ready to install.'],
    ['an empty parameter set keeps {pN}', 'en', VERSION, {}, 'Version {p0} is ready to install.'],
    ['null gives an empty text', 'en', VERSION, { p0: null }, 'Version  is ready to install.'],
    ['every occurrence is filled', 'en', 'Логотип: PNG до {p0} КБ, не больше {p1} × {p1} пикселей.', { p0: 500, p1: 64 }, 'Logo: PNG up to 500 KB, at most 64 × 64 pixels.'],
    ['a missing entry falls back to English', 'fr', 'Ошибка: {p0}', { p0: 'x' }, 'Error: x'],
    ['a key nobody knows is itself, filled', 'de', 'Неизвестно: {p0}', { p0: 7 }, 'Неизвестно: 7'],
    ['{p10} is its own placeholder, not {p1} and a 0', 'ru', '{p1}, {p10}, {p11}', { p1: 'a', p10: 'b', p11: 'c' }, 'a, b, c'],
    ['{p10} without a value stays whole', 'ru', '{p1} {p10}', { p1: 'a' }, 'a {p10}'],
    ['a catalogue not loaded falls back to English', 'nl', 'Сохранить', undefined, 'Save'],
    ['null is an empty text', 'en', null, undefined, ''],
    ['undefined is an empty text', 'en', undefined, undefined, ''],
    ['blanks alone stay', 'en', '  \n', undefined, '  \n'],
    ['"constructor" is a plain text', 'en', 'constructor', undefined, 'constructor'],
    ['"__proto__" is a plain text', 'de', '__proto__', undefined, '__proto__'],
    ['"toString" is a plain text', 'fr', 'toString', { p0: 1 }, 'toString'],
    ['inherited parameters are not used', 'en', VERSION, Object.create({ p0: 'x' }) as TranslateParams, 'Version {p0} is ready to install.'],
  ])('%s', (_, locale, text, params, expected) => {
    expect(loaded('de', 'fr').render(locale, text, params)).toBe(expected);
  });

  it('keeps keys named like Object members apart from missing ones', () => {
    const translations = new Translations(new Map([['constructor', 'builder'], ['__proto__', 'prototype link']]));
    expect(translations.render('en', 'constructor')).toBe('builder');
    expect(translations.render('en', '__proto__')).toBe('prototype link');
    expect(translations.render('en', 'hasOwnProperty')).toBe('hasOwnProperty');
  });
});

describe('recognition', () => {
  const long = (length: number) => `Error: ${'x'.repeat(length - 'Error: '.length)}`;
  it.each<[string, string, string, Record<string, string> | undefined]>([
    ['an English text back to its key', 'Save', 'Сохранить', undefined],
    ['a key is its own key', 'Сохранить', 'Сохранить', undefined],
    ['an English rendering to its key and value', 'Version 0.23.1 is ready to install.', VERSION, { p0: '0.23.1' }],
    ['a Russian rendering to its key and value', 'Версия 0.23.1 готова к установке.', VERSION, { p0: '0.23.1' }],
    ['a German rendering', 'Fehler: Zeile 12 ist leer', 'Ошибка: строка {p0} пуста', { p0: '12' }],
    ['the most specific template wins', 'Error: line 3 is empty', 'Ошибка: строка {p0} пуста', { p0: '3' }],
    ['the general template takes the rest', 'Error: disk full', 'Ошибка: {p0}', { p0: 'disk full' }],
    ['a value may span lines', 'Error: a\nb', 'Ошибка: {p0}', { p0: 'a\nb' }],
    ['a value may be empty', 'Error: ', 'Ошибка: {p0}', { p0: '' }],
    ['each value takes as few characters as it can', 'a of b of c', '{p0} из {p1}', { p0: 'a', p1: 'b of c' }],
    ['two values', 'Cargo A-1 does not fit in body 2', 'Груз {p0} не помещается в кузов {p1}', { p0: 'A-1', p1: '2' }],
    ['a repeated placeholder with equal values', 'Logo: PNG up to 500 KB, at most 64 × 64 pixels.', 'Логотип: PNG до {p0} КБ, не больше {p1} × {p1} пикселей.', { p0: '500', p1: '64' }],
    ['a repeated placeholder with different values is no rendering', 'Logo: PNG up to 500 KB, at most 64 × 32 pixels.', 'Logo: PNG up to 500 KB, at most 64 × 32 pixels.', undefined],
    ['a text with nine placeholders gives no template', 'abcdefghi!', 'abcdefghi!', undefined],
    ['2,000 characters are recognised', long(2000), 'Ошибка: {p0}', { p0: 'x'.repeat(1993) }],
    ['an over-long text is returned unchanged', long(2001), long(2001), undefined],
    ['"constructor" is unknown', 'constructor', 'constructor', undefined],
    ['"__proto__" is unknown', '__proto__', '__proto__', undefined],
  ])('%s', (_, text, key, params) => {
    const resolution = loaded('de').resolve(text);
    expect(resolution.key).toBe(key);
    expect(resolution.params).toEqual(params);
  });

  it('knows only loaded catalogues, and rebuilds its index when one is added', () => {
    const translations = loaded();
    const germanText = 'Ladung B passt nicht in den Laderaum 1';
    expect(translations.render('fr', germanText)).toBe(germanText);
    translations.addCatalog('de', german);
    translations.addCatalog('fr', french);
    expect(translations.render('fr', germanText)).toBe('La marchandise B ne tient pas dans la caisse 1');
  });

  it.each<[string, Locale, string, string]>([
    ['an English worker message in German', 'de', 'Cargo A does not fit in body 2', 'Ladung A passt nicht in den Laderaum 2'],
    ['a German rendering in French', 'fr', '  Version 0.23.1 ist zur Installation bereit.', '  La version 0.23.1 est prête à être installée.'],
    ['a German rendering in Russian', 'ru', 'Speichern', 'Сохранить'],
    ['a rendering with placeholders left open', 'de', 'Version {p0} is ready to install.', 'Version {p0} ist zur Installation bereit.'],
    ['an unknown text stays', 'de', 'Reason stored by someone else', 'Reason stored by someone else'],
  ])('renders a rendered text again: %s', (_, locale, text, expected) => {
    expect(loaded('de', 'fr').render(locale, text)).toBe(expected);
  });

  it('gives a text shared by two keys to the first key', () => {
    const translations = new Translations(new Map([['Сохранить', 'Save'], ['Сохранение', 'Save']]));
    expect(translations.resolve('Save').key).toBe('Сохранить');
  });

  it('resolves a hostile text by locating each fixed text once', () => {
    // Every "a" could end a value, and the "b" never comes: a backtracking
    // pattern would try every way of placing six "a"s before giving up.
    const hostile = new Translations(new Map([['{p0}a{p1}a{p2}a{p3}a{p4}a{p5}a{p6}b{p7}!', 'same']]));
    const text = `${'a'.repeat(1999)}!`;
    expect(hostile.resolve(text)).toEqual({ key: text });
    const rendering = `${'a'.repeat(1990)}b!`;
    expect(hostile.resolve(rendering).params).toEqual({ p0: '', p1: '', p2: '', p3: '', p4: '', p5: '', p6: 'a'.repeat(1984), p7: '' });
  });
});
