// Product codes of cargo and catalogue items: their one normal form and the
// record that holds one, as the workspace's catalogue identity and the
// outside assistant's draft file both store it.
import * as z from 'zod';
import { CONTROL_CHARACTER } from './text-rules';

export const PRODUCT_CODE_SCHEMES = ['sku', 'gtin', 'customer', 'supplier'] as const;
export type ProductCodeScheme = (typeof PRODUCT_CODE_SCHEMES)[number];
export const PRODUCT_CODE_MAX_LENGTH = 64;

const GTIN_LENGTHS = new Set([8, 12, 13, 14]);

function gtinCheckDigitHolds(digits: string): boolean {
  let sum = 0;
  for (let i = digits.length - 2, weight = 3; i >= 0; i -= 1, weight = 4 - weight) sum += Number(digits[i]) * weight;
  return (10 - (sum % 10)) % 10 === Number(digits[digits.length - 1]);
}

/** The code in normal form, or null when it has none (empty, too long, a GTIN that does not check). */
export function normalizeProductCode(scheme: ProductCodeScheme, value: string): string | null {
  const text = value.normalize('NFKC').trim().replace(/\s+/g, ' ');
  if (CONTROL_CHARACTER.test(text)) return null;
  const code = scheme === 'gtin' ? text.replace(/[ -]/g, '') : text.toUpperCase();
  if (code.length < 1 || code.length > PRODUCT_CODE_MAX_LENGTH) return null;
  if (scheme === 'gtin' && !(/^\d+$/.test(code) && GTIN_LENGTHS.has(code.length) && gtinCheckDigitHolds(code))) return null;
  return code;
}

/** At most this many codes name one item. */
export const PRODUCT_CODES_MAX = 8;

/**
 * A stored product code: a scheme and a value already in normal form. A
 * reader with a rule of its own for texts passes it as `value`.
 */
export function productCodeSchema(value: z.ZodString = z.string()) {
  return z
    .strictObject({ scheme: z.enum(PRODUCT_CODE_SCHEMES), value: value.min(1).max(PRODUCT_CODE_MAX_LENGTH) })
    .refine((code) => normalizeProductCode(code.scheme, code.value) === code.value, 'code_not_normal');
}

/** An item's codes: at most eight, no two with the same scheme and value. */
export function productCodesSchema(code: ReturnType<typeof productCodeSchema> = productCodeSchema()) {
  return z
    .array(code)
    .max(PRODUCT_CODES_MAX)
    .refine((codes) => new Set(codes.map((entry) => `${entry.scheme}\u0000${entry.value}`)).size === codes.length, 'duplicate_code');
}
