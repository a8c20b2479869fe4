import { describe, expect, it } from 'vitest';
import { catalogLoaders, englishCatalog } from './catalogs';
import { loadableLocales } from './locales';
import { placeholdersOf } from './templates';
import { translateEnglish } from './worker';

const placeholderNames = (text: string) => [...new Set(placeholdersOf(text))].sort();

describe('the generated catalogues', () => {
  it('have a loader for each of the ten languages loaded on first use', () => {
    expect([...catalogLoaders.keys()]).toEqual(loadableLocales);
  });

  it('hold the document title and the switcher texts in English', () => {
    expect(englishCatalog.get('Quillabrandt — планировщик загрузки')).toBe('Quillabrandt — loading planner');
    expect(englishCatalog.get('Язык интерфейса')).toBe('Interface language');
  });

  it("give the workers' English translator the built-in catalogue", () => {
    expect(translateEnglish(' Язык интерфейса')).toBe(' Interface language');
  });

  it.each(loadableLocales)('%s holds exactly the English keys, none empty, with their placeholders', async (locale) => {
    const loader = catalogLoaders.get(locale);
    if (!loader) throw new Error(`no loader for ${locale}`);
    const catalog = (await loader()).default;
    expect(catalog).toBeInstanceOf(Map);
    const entries = [...(catalog as Map<string, string>)];
    expect(entries.map(([key]) => key)).toEqual([...englishCatalog.keys()]);
    for (const [key, text] of entries) {
      expect(text.trim(), key).not.toBe('');
      expect(placeholderNames(text), key).toEqual(placeholderNames(key));
    }
  });
});
