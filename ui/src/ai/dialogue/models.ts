// The provider's model list, reduced to the models the dialogue can use:
// structured text output, no per-request price, a context of at least 4,096.
import { msg } from '../../i18n';
import { isRecord, requestProvider } from '../port';
import { parseDecimal, decimalToNumber, type Decimal } from './money';

export interface ModelInfo {
  readonly id: string;
  readonly name: string;
  /** USD per token. */
  readonly promptPrice: number;
  readonly completionPrice: number;
  /** The prices exactly as the provider wrote them; caps and estimates use these. */
  readonly promptPriceExact: Decimal;
  readonly completionPriceExact: Decimal;
  readonly contextLength: number;
  readonly parameters: readonly string[];
}

export const MODELS_UNREADABLE = msg('Не удалось прочитать список моделей OpenRouter.');
export const MODELS_TIMEOUT_MS = 20_000;
const MODEL_ID = /^[A-Za-z0-9._:/-]{1,160}$/;
export const MIN_CONTEXT = 4096;

/** The model as listed, or null when the dialogue cannot use it. */
export function modelInfoOf(entry: unknown): ModelInfo | null {
  if (!isRecord(entry)) return null;
  const { id, name, supported_parameters: parameters, architecture, pricing, context_length: context } = entry;
  if (typeof id !== 'string' || !MODEL_ID.test(id) || typeof name !== 'string') return null;
  const names = Array.isArray(parameters) ? parameters.filter((p): p is string => typeof p === 'string') : [];
  if (!names.includes('structured_outputs')) return null;
  const modalities = isRecord(architecture) ? architecture.output_modalities : undefined;
  if (!Array.isArray(modalities) || !modalities.includes('text')) return null;
  if (!isRecord(pricing)) return null;
  const prompt = parseDecimal(pricing.prompt);
  const completion = parseDecimal(pricing.completion);
  const request = pricing.request === undefined ? { units: 0n, scale: 0 } : parseDecimal(pricing.request);
  if (prompt === null || completion === null || request === null || request.units !== 0n) return null;
  if (typeof context !== 'number' || !Number.isFinite(context) || context < MIN_CONTEXT) return null;
  return {
    id,
    name,
    promptPrice: decimalToNumber(prompt),
    completionPrice: decimalToNumber(completion),
    promptPriceExact: prompt,
    completionPriceExact: completion,
    contextLength: context,
    parameters: names,
  };
}

/** A signal that fires when `outer` does or after `ms`. */
export function withDeadline(ms: number, outer?: AbortSignal): AbortSignal {
  const deadline = AbortSignal.timeout(ms);
  return outer ? AbortSignal.any([outer, deadline]) : deadline;
}

export async function listModels(locale: string, signal?: AbortSignal): Promise<ModelInfo[]> {
  const body = await requestProvider('/models', '', { signal: withDeadline(MODELS_TIMEOUT_MS, signal) });
  if (!Array.isArray(body.data)) throw new Error(MODELS_UNREADABLE);
  const collator = new Intl.Collator(locale);
  return body.data
    .map(modelInfoOf)
    .filter((model): model is ModelInfo => model !== null)
    .sort((a, b) => collator.compare(a.name, b.name));
}
