// Recognition cost on texts from opened files: must stay linear in the text
// length, with a catalogue of the real size (about 4,600 keys, 515 with
// placeholders, eleven languages). Run: npx vitest bench --run src/i18n
import { bench, describe } from 'vitest';
import { Translations, type Catalog } from './translations';

function syntheticCatalog(suffix: string, keys: number, templated: number): Map<string, string> {
  const catalog = new Map<string, string>();
  for (let i = 0; i < keys; i++) {
    const text = i < templated ? `Message ${i} {p0} of {p1}: {p2}${suffix}` : `Message ${i}${suffix}`;
    catalog.set(`Сообщение ${i}${i < templated ? ' {p0} из {p1}: {p2}' : ''}`, text);
  }
  return catalog;
}

const keys = [...syntheticCatalog('', 4626, 515).keys()];
const english: Catalog = syntheticCatalog('', 4626, 515);
const full = new Translations(english);
for (const locale of ['zh-CN', 'es', 'de', 'pl', 'uk', 'ro', 'lt', 'nb', 'nl', 'fr'] as const) {
  full.addCatalog(locale, new Map(keys.map((key, i) => [key, `${english.get(key) ?? ''} [${locale} ${i}]`])));
}
full.resolve('warm the index');

const hostile = new Translations(new Map([['{p0}a{p1}a{p2}a{p3}a{p4}a{p5}a{p6}b{p7}!', 'x']]));
const repeated = new Translations(new Map([['{p0}{p0}{p0}{p0}{p0}{p0}{p0}{p0}', 'x']]));

describe('recognition of a 2,000-character text', () => {
  bench('eight placeholders, fixed text everywhere but the last, no match', () => {
    hostile.resolve(`${'a'.repeat(1999)}!`);
  });
  bench('one placeholder repeated eight times, no match', () => {
    repeated.resolve(`${'ab'.repeat(999)}c`);
  });
  bench('full-size catalogue, a text that starts like every rendering', () => {
    full.resolve(`Message ${'1'.repeat(1992)}`);
  });
  bench('full-size catalogue, a rendering of the last template', () => {
    full.resolve(`Message 514 ${'x'.repeat(1970)} of y: z [fr 514]`);
  });
});

describe('index', () => {
  const others = ['zh-CN', 'es', 'de', 'pl', 'uk', 'ro', 'lt', 'nb', 'nl', 'fr'] as const;
  const catalogs = others.map((locale) => new Map(keys.map((key) => [key, `${english.get(key) ?? ''} [${locale}]`])));
  bench('build for eleven full-size catalogues', () => {
    const fresh = new Translations(english);
    others.forEach((locale, i) => fresh.addCatalog(locale, catalogs[i] ?? new Map()));
    fresh.resolve('x');
  });
});
