import { translateText } from '../../i18n';

/** A source text with its parameters filled in, still recognisable by `translate`. */
export const filledText = (key: string, ...params: readonly (string | number)[]): string =>
  translateText('ru', key, Object.fromEntries(params.map((value, index) => [`p${index}`, value])));
