// The models an import may use: the dialogue's filter, text input, and page
// images only where they cost nothing beyond the tokens counted for them.
import { MODELS_TIMEOUT_MS, MODELS_UNREADABLE, modelInfoOf, parseDecimal, withDeadline, type ModelInfo } from '../dialogue';
import { requestProvider } from '../port';

export interface ImportModel extends ModelInfo {
  readonly supportsImages: boolean;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** The import's view of one listed model, or null when it cannot read text. */
export function importModelOf(entry: unknown): ImportModel | null {
  const info = modelInfoOf(entry);
  if (info === null || !isRecord(entry)) return null;
  const architecture = isRecord(entry.architecture) ? entry.architecture : {};
  const inputs = Array.isArray(architecture.input_modalities) ? architecture.input_modalities : [];
  if (!inputs.includes('text')) return null;
  const pricing = isRecord(entry.pricing) ? entry.pricing : {};
  const imagePrice = pricing.image === undefined ? { units: 0n, scale: 0 } : parseDecimal(pricing.image);
  return { ...info, supportsImages: inputs.includes('image') && imagePrice !== null && imagePrice.units === 0n };
}

/** The listed models an import may use, sorted by name in the locale. */
export async function listImportModels(locale: string, signal?: AbortSignal): Promise<ImportModel[]> {
  const body = await requestProvider('/models', '', { signal: withDeadline(MODELS_TIMEOUT_MS, signal) });
  if (!Array.isArray(body.data)) throw new Error(MODELS_UNREADABLE);
  const collator = new Intl.Collator(locale);
  return body.data
    .map(importModelOf)
    .filter((model): model is ImportModel => model !== null)
    .sort((a, b) => collator.compare(a.name, b.name));
}
