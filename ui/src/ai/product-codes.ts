// Product codes of cargo and catalogue items, and their one normal form.
export const PRODUCT_CODE_SCHEMES = ['sku', 'gtin', 'customer', 'supplier'] as const;
export type ProductCodeScheme = (typeof PRODUCT_CODE_SCHEMES)[number];
export const PRODUCT_CODE_MAX_LENGTH = 64;

const CONTROL = /[\u0000-\u001F\u007F-\u009F]/;
const GTIN_LENGTHS = new Set([8, 12, 13, 14]);

function gtinCheckDigitHolds(digits: string): boolean {
  let sum = 0;
  for (let i = digits.length - 2, weight = 3; i >= 0; i -= 1, weight = 4 - weight) sum += Number(digits[i]) * weight;
  return (10 - (sum % 10)) % 10 === Number(digits[digits.length - 1]);
}

/** The code in normal form, or null when it has none (empty, too long, a GTIN that does not check). */
export function normalizeProductCode(scheme: ProductCodeScheme, value: string): string | null {
  const text = value.normalize('NFKC').trim().replace(/\s+/g, ' ');
  if (CONTROL.test(text)) return null;
  const code = scheme === 'gtin' ? text.replace(/[ -]/g, '') : text.toUpperCase();
  if (code.length < 1 || code.length > PRODUCT_CODE_MAX_LENGTH) return null;
  if (scheme === 'gtin' && !(/^\d+$/.test(code) && GTIN_LENGTHS.has(code.length) && gtinCheckDigitHolds(code))) return null;
  return code;
}
