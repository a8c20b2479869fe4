import { describe, expect, it } from 'vitest';
import { catalogLoaders, englishCatalog } from '../../i18n/catalogs';
import { hostErrorCodes } from '../../bridge';
import { CODEC_ERROR_CODES, hostErrorMessage, hostErrorText } from './errors';

const GENERAL = 'The operation did not complete. Your data was not changed.';
const english = (code: string | null | undefined) => englishCatalog.get(hostErrorMessage(code));

describe('hostErrorMessage', () => {
  const codes = [...hostErrorCodes, ...CODEC_ERROR_CODES];
  it.each<[string | null | undefined, string]>([
    ['disk_full', 'Not enough disk space. The file was not changed.'],
    ['file_changed', 'Another program changed this file. Use “Save as” to keep both copies.'],
    ['vault_denied', 'The system did not give the app access to the storage. The key lasts only until the app closes.'],
    ['ai_limit', 'The request exceeds your AI limits. The paid request was not sent.'],
    ['internal', GENERAL],
    ['invalid_request', GENERAL],
    ['malformed_response', 'The server\'s answer was not accepted. Your data was not changed.'],
    ['wrong_password', 'Wrong password or damaged workspace file. Your data has not changed.'],
    ['corrupt', 'The file is damaged or is not a Quillabrandt workspace. Your current work was not changed.'],
    ['unsupported_version', 'The file was created by a newer version of Quillabrandt. Update the app; your current work was not changed.'],
    ['io_failed', GENERAL],
    ['DISK_FULL', GENERAL],
    ['constructor', GENERAL],
    ['toString', GENERAL],
    ['__proto__', GENERAL],
    ['hasOwnProperty', GENERAL],
    ['', GENERAL],
    [undefined, GENERAL],
    [null, GENERAL],
  ])('%j', (code, sentence) => {
    expect(english(code)).toBe(sentence);
    expect(hostErrorText(code)).toBe(hostErrorMessage(code));
  });

  // A code added to the contract without a sentence of its own shows up here.
  it('gives every code but the two general ones a sentence other than the general one', () => {
    const general = hostErrorMessage(undefined);
    const own = codes.filter((code) => hostErrorMessage(code) === general);
    expect(own).toEqual(['invalid_request', 'internal']);
  });

  it('has every sentence as a Russian key with its English text', () => {
    expect(codes.filter((code) => !/[а-яё]/i.test(hostErrorMessage(code)) || !englishCatalog.get(hostErrorMessage(code)))).toEqual([]);
  });

  it.each([...catalogLoaders.keys()])('has every sentence in %s', async (locale) => {
    const catalog = (await catalogLoaders.get(locale)?.())?.default as ReadonlyMap<string, string>;
    expect(codes.filter((code) => !catalog.get(hostErrorMessage(code)) || catalog.get(hostErrorMessage(code)) === hostErrorMessage(code))).toEqual([]);
  });
});
