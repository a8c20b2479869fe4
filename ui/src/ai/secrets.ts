// Secret-shaped text and its redaction. Every redaction of the interface
// reads the forms from this one table, so a key form is added in one place.
import { PROVIDER_KEY_PREFIX } from '../shell';

export const REDACTED = '[redacted]';

/** The prefix of the test tokens the cloud service hands out; 43 key characters follow. */
export const TEST_TOKEN_PREFIX = 'qbk_test_';

export type SecretFormName = 'provider' | 'testToken' | 'paymentLive' | 'paymentRestricted' | 'databaseSecret' | 'cloudKey';

export interface SecretForm {
  readonly name: SecretFormName;
  readonly prefix: string;
  /** Key characters after the prefix: a fixed count, or at least `min`. */
  readonly body: { readonly exactly: number } | { readonly min: number };
  /** The form counts only where the prefix starts a word. */
  readonly wordStart: boolean;
}

export const SECRET_FORMS: readonly SecretForm[] = Object.freeze([
  { name: 'provider', prefix: PROVIDER_KEY_PREFIX, body: { min: 1 }, wordStart: false },
  { name: 'testToken', prefix: TEST_TOKEN_PREFIX, body: { exactly: 43 }, wordStart: true },
  { name: 'paymentLive', prefix: 'sk_live_', body: { min: 8 }, wordStart: false },
  { name: 'paymentRestricted', prefix: 'rk_live_', body: { min: 8 }, wordStart: false },
  { name: 'databaseSecret', prefix: 'sb_secret_', body: { min: 8 }, wordStart: false },
  { name: 'cloudKey', prefix: 'qbk_live_', body: { exactly: 43 }, wordStart: false },
]);

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\-]/g, '\\$&');

/** A global pattern of one form; `minBody` overrides the form's least body length. */
export function secretPattern(form: SecretForm, minBody?: number): RegExp {
  const body =
    'exactly' in form.body ? `[A-Za-z0-9_-]{${form.body.exactly}}` : `[A-Za-z0-9_-]{${minBody ?? form.body.min},}`;
  return new RegExp(`${form.wordStart ? '\\b' : ''}${escape(form.prefix)}${body}`, 'g');
}

const formNamed = (name: SecretFormName) => SECRET_FORMS.find((form) => form.name === name)!;
const PROVIDER_RUN = secretPattern(formNamed('provider'));
const TEST_TOKEN = secretPattern(formNamed('testToken'));

/**
 * The text with `key` (when not empty), every run of the provider's key form
 * and every test token replaced by the redaction mark, in that order.
 */
export function redactSecrets(text: string, key: string): string {
  let result = key === '' ? text : text.split(key).join(REDACTED);
  if (result.includes(PROVIDER_KEY_PREFIX)) result = result.replace(PROVIDER_RUN, REDACTED);
  if (result.includes(TEST_TOKEN_PREFIX)) result = result.replace(TEST_TOKEN, REDACTED);
  return result;
}
