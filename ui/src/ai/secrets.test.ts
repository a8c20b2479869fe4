import { describe, expect, it } from 'vitest';
import { redactSecrets, SECRET_FORMS, secretPattern, TEST_TOKEN_PREFIX } from '.';

const body43 = 'A1_-'.repeat(10) + 'xyz';

describe('redactSecrets', () => {
  const cases: [string, string, string, string][] = [
    ['the given key anywhere', 'before SECRETKEY after', 'SECRETKEY', 'before [redacted] after'],
    ['a provider-form key with a short body', 'x sk-or-v1-a! y', '', 'x [redacted]! y'],
    ['a provider-form key glued to a word', 'namesk-or-v1-abc_DEF-9', '', 'name[redacted]'],
    ['the bare prefix', 'sk-or-v1-', '', 'sk-or-v1-'],
    ['a test token at a word boundary', `(${TEST_TOKEN_PREFIX}${body43})`, '', '([redacted])'],
    ['a test token glued to a word', `a${TEST_TOKEN_PREFIX}${body43}`, '', `a${TEST_TOKEN_PREFIX}${body43}`],
    ['a 42-character test token', `${TEST_TOKEN_PREFIX}${body43.slice(1)}`, '', `${TEST_TOKEN_PREFIX}${body43.slice(1)}`],
    ['an empty key replaces nothing by itself', 'plain text', '', 'plain text'],
  ];
  it.each(cases)('%s', (_, text, key, expected) => {
    expect(redactSecrets(text, key)).toBe(expected);
  });

  it('keeps every form in one table with nine-character prefixes where the form says so', () => {
    expect(TEST_TOKEN_PREFIX).toHaveLength(9);
    const byName = Object.fromEntries(SECRET_FORMS.map((form) => [form.name, form]));
    expect(byName.provider!.prefix).toHaveLength(9);
    expect(byName.cloudKey!.prefix).toHaveLength(9);
    expect(`live sk_live_${'a'.repeat(8)} and rk_live_${'b'.repeat(7)}`.replace(secretPattern(byName.paymentLive!), '[redacted]')).toBe(
      'live [redacted] and rk_live_bbbbbbb',
    );
  });
});
