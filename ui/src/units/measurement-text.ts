// Unit words inside translated sentences: in imperial the metric words of the
// catalogue entry are swapped before the parameters go in, so numbers and names
// in the parameters are never touched.
import { fillPlaceholders, type TranslateParams, type Translator } from '../i18n';
import { unitLabel, type Quantity, type UnitSystem } from './units';

const REPLACEMENT_ORDER: readonly Quantity[] = ['pressure', 'area', 'floorArea', 'volume', 'length', 'mass', 'force'];
const HAN = /\p{Script=Han}/u;

function escape(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
}

export function replaceUnitWords(entry: string, translate: Translator): string {
  const pairs = REPLACEMENT_ORDER.map((q) => [translate(unitLabel(q, 'metric')), translate(unitLabel(q, 'imperial'))] as const)
    .filter(([metric]) => metric !== '')
    .sort((a, b) => b[0].length - a[0].length); // stable: equal lengths keep the order above
  // One pass over all labels, so an inserted imperial word is never replaced again.
  const alternatives = pairs.map(([metric]) =>
    HAN.test(metric) ? `(${escape(metric)})` : `(?<!\\p{L})(${escape(metric)})(?!\\p{L})`,
  );
  const pattern = new RegExp(alternatives.join('|'), 'gu');
  return entry.replace(pattern, (...groups: unknown[]) => {
    const index = groups.slice(1, 1 + pairs.length).findIndex((g) => g !== undefined);
    return index >= 0 ? pairs[index]![1] : String(groups[0]);
  });
}

export function measurementTextWith(
  translate: Translator,
  source: string,
  params: TranslateParams | undefined,
  system: UnitSystem,
): string {
  if (system === 'metric') return translate(source, params);
  return fillPlaceholders(replaceUnitWords(translate(source), translate), params);
}
