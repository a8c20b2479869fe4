// Explicit millimetres in a dialogue command are rewritten to centimetres
// before the model sees them, since every value it works with is in cm.
import type { Locale } from '../../i18n';

const NUMBER = String.raw`(?<![\d.,])(\d+(?:[ \u00A0\u202F]\d{3})*(?:[.,]\d+)*)`;
// i18n-ignore: the millimetre words as users type them, never shown. The
// Chinese word needs no word end; the others must not run into a letter.
const WORD = String.raw`(毫米|(?:мм|mm|mil[ií]metros?|millim[eè]t(?:er|re)s?)(?!\p{L}))`;
const MILLIMETRES = new RegExp(`${NUMBER}(\\s*)${WORD}`, 'giu');

const COMMA_THOUSANDS = /^\d{1,3}(?:,\d{3})+(?:\.\d+)?$/;
const DOT_THOUSANDS = /^\d{1,3}(?:\.\d{3})+(?:,\d+)?$/;
const PLAIN = /^\d+(?:[.,]\d+)?$/;

/** The number as plain decimal text ("1250.5"), or null for a form that is left untouched. */
function readNumber(written: string, locale: Locale): string | null {
  const text = written.replace(/[ \u00A0\u202F]/g, '');
  if ((locale === 'en' || locale === 'zh-CN') && COMMA_THOUSANDS.test(text)) return text.replace(/,/g, '');
  if ((locale === 'es' || locale === 'de' || locale === 'nl') && DOT_THOUSANDS.test(text)) {
    return text.replace(/\./g, '').replace(',', '.');
  }
  if (PLAIN.test(text)) return text.replace(',', '.');
  return null;
}

/** Decimal text divided by ten, without binary rounding and trailing zeros. */
function tenth(decimal: string): string {
  const [whole, fraction = ''] = decimal.split('.') as [string, string?];
  const padded = whole.padStart(2, '0');
  const shiftedWhole = padded.slice(0, -1).replace(/^0+(?=\d)/, '');
  const shiftedFraction = (padded.slice(-1) + fraction).replace(/0+$/, '');
  return shiftedFraction === '' ? shiftedWhole : `${shiftedWhole}.${shiftedFraction}`;
}

export function rewriteMillimetres(command: string, locale: Locale): string {
  return command.replace(MILLIMETRES, (whole, number: string) => {
    const value = readNumber(number, locale);
    // i18n-ignore: the unit word the model is told to expect, in every language.
    return value === null ? whole : `${tenth(value)} см`;
  });
}
