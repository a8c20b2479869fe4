// Prices and estimates in exact decimal arithmetic. The provider gives its
// prices as decimal text per token; multiplying doubles would turn 1e-9 per
// token into 0.001000001 per million instead of 0.001.

/** A non-negative decimal as `units / 10^scale`. */
export interface Decimal {
  readonly units: bigint;
  readonly scale: number;
}

const DECIMAL = /^(\d+)(?:\.(\d*))?(?:[eE]([+-]?\d{1,4}))?$|^\.(\d+)(?:[eE]([+-]?\d{1,4}))?$/;

/** The exact value of a price as the provider wrote it (text or number); null for anything else. */
export function parseDecimal(value: unknown): Decimal | null {
  let text: string;
  if (typeof value === 'number') {
    if (!Number.isFinite(value) || value < 0) return null;
    text = String(value);
  } else if (typeof value === 'string' && value.trim() !== '') text = value.trim();
  else return null;
  const match = DECIMAL.exec(text);
  if (!match) return null;
  const whole = match[1] ?? '0';
  const fraction = match[2] ?? match[4] ?? '';
  const exponent = Number(match[3] ?? match[5] ?? '0');
  let units = BigInt(whole + fraction);
  let scale = fraction.length - exponent;
  if (scale < 0) {
    units *= 10n ** BigInt(-scale);
    scale = 0;
  }
  return { units, scale };
}

const pow10 = (n: number) => 10n ** BigInt(n);

function ceilDiv(numerator: bigint, denominator: bigint): bigint {
  return (numerator + denominator - 1n) / denominator;
}

/** `units / 10^scale` as the nearest double, written through its decimal text. */
function toNumber(units: bigint, scale: number): number {
  const digits = units.toString().padStart(scale + 1, '0');
  return Number(scale === 0 ? digits : `${digits.slice(0, -scale)}.${digits.slice(-scale)}`);
}

/** ⌈price × 10^15⌉ / 10^9: the price per million tokens, rounded up to 10^-9. */
export function maxPricePerMillion(price: Decimal): number {
  const scaled = ceilDiv(price.units * pow10(15), pow10(price.scale));
  return toNumber(scaled, 9);
}

/** ⌈(promptTokens × prompt + outputTokens × completion) × 10^6⌉ / 10^6 in USD. */
export function estimateUsd(promptTokens: number, prompt: Decimal, outputTokens: number, completion: Decimal): number {
  const scale = Math.max(prompt.scale, completion.scale);
  const total =
    BigInt(promptTokens) * prompt.units * pow10(scale - prompt.scale) +
    BigInt(outputTokens) * completion.units * pow10(scale - completion.scale);
  return toNumber(ceilDiv(total * pow10(6), pow10(scale)), 6);
}

export function decimalToNumber(price: Decimal): number {
  return toNumber(price.units, price.scale);
}
