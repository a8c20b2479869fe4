import { readdirSync, readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { loadCatalog, translatorFor } from '../i18n';
import { loadableLocales, supportedLocales } from '../i18n/locales';
import { measurementTextWith } from './measurement-text';
import { quantities, unitLabel } from './units';

// The unit words as the shipped catalogues spell them.
describe('unit words in the catalogues', () => {
  it('spells metric labels in Latin letters in English and in Han words in Chinese, except daN', async () => {
    await loadCatalog('zh-CN');
    const en = translatorFor('en');
    const zh = translatorFor('zh-CN');
    expect(quantities.map((q) => en(unitLabel(q, 'metric')))).toEqual(['cm', 'kg', 'cm²', 'm³', 'm²', 'kg/m²', 'daN']);
    expect(quantities.map((q) => zh(unitLabel(q, 'metric')))).toEqual(['厘米', '千克', '平方厘米', '立方米', '平方米', '千克/平方米', 'daN']);
    expect(translatorFor('ru')(unitLabel('length', 'metric'))).toBe('см');
  });

  it('turns the metric words of a real English sentence into imperial ones', () => {
    expect(measurementTextWith(translatorFor('en'), 'Зазор: от 0 до 50 см', undefined, 'imperial')).toBe('Gap: 0 to 50 in');
  });

  it('replaces the longest Han compound first', async () => {
    await loadCatalog('zh-CN');
    const zh = translatorFor('zh-CN');
    const sentence: typeof zh = (text, params) => (text === 's' ? '地板承重{p0}千克/平方米，面积{p1}平方米' : zh(text, params));
    expect(measurementTextWith(sentence, 's', { p0: 1, p1: 2 }, 'imperial')).toBe('地板承重1lb/ft²，面积2ft²');
  });

  // A sentence that spells the unit another way than the catalogue's unit
  // word would keep "cm" when the user works in inches.
  it('turns every length in cm of every table into inches in every language', async () => {
    await Promise.all(loadableLocales.map((locale) => loadCatalog(locale)));
    const tables = new URL('../i18n/tables/', import.meta.url);
    const sources = readdirSync(tables)
      .filter((name) => name.endsWith('.json'))
      .flatMap((name) => (JSON.parse(readFileSync(new URL(name, tables), 'utf8')) as { ru: string }[]).map((row) => row.ru))
      .filter((ru) => /(?<!\p{L})см(?![\p{L}²])/u.test(ru) && ru !== 'см');
    expect(sources.length).toBeGreaterThan(0);
    for (const locale of supportedLocales) {
      const t = translatorFor(locale);
      for (const ru of sources) {
        // Something must be swapped: a sentence left as it is keeps its centimetres.
        expect(measurementTextWith(t, ru, undefined, 'imperial'), `${locale}: ${ru}`).not.toBe(t(ru));
      }
    }
  });
});

