// The panel's figures and the texts it derives from host answers.
import type { Placement, Project } from '../../engine';
import { msg, translate } from '../../i18n';
import { hostErrorText } from '../../shell';
import { maxPricePerMillion, type ModelInfo } from '../dialogue';

/** Models tried, in this order, when the chosen one is not listed. */
export const PREFERRED_MODELS = ['openai/gpt-4.1-mini', 'google/gemini-2.5-flash-lite', 'deepseek/deepseek-chat-v3.1'] as const;

/** The model to choose when the stored one is not in the list; null when the stored one is listed or the list is empty. */
export function fallbackModel(models: readonly ModelInfo[], current: string): string | null {
  if (models.length === 0 || models.some((model) => model.id === current)) return null;
  for (const id of PREFERRED_MODELS) if (models.some((model) => model.id === id)) return id;
  return models[0]!.id;
}

/** USD per million tokens with at most 6 fraction digits, from the price's exact text. */
export function pricePerMillion(model: ModelInfo, side: 'prompt' | 'completion', locale: string): string {
  const exact = side === 'prompt' ? model.promptPriceExact : model.completionPriceExact;
  return new Intl.NumberFormat(locale, { maximumFractionDigits: 6 }).format(maxPricePerMillion(exact));
}

export function modelOptionText(model: ModelInfo, locale: string): string {
  return `${model.name} · ${pricePerMillion(model, 'prompt', locale)} / ${pricePerMillion(model, 'completion', locale)}`;
}

export function usd(value: number, locale: string): string {
  return new Intl.NumberFormat(locale, { style: 'currency', currency: 'USD', minimumFractionDigits: 2, maximumFractionDigits: 6 }).format(value);
}

/** The text of the selection line under the context line. */
export function selectionText(project: Project, placements: readonly Placement[], selection: { cargoId: string | null; unitId: string | null; container: number }): string {
  const unit = selection.unitId === null ? undefined : placements.find((placement) => placement.unitId === selection.unitId);
  const rowId = unit?.cargoId ?? selection.cargoId;
  const row = rowId === null ? undefined : project.cargo.find((item) => item.id === rowId);
  if (row === undefined) return translate('Контейнер {p0} · груз не выбран', { p0: selection.container + 1 });
  const detail = unit ? translate('· место {p0}', { p0: unit.instance }) : translate('· вся позиция');
  return translate('Выбрано: {p0}{p1}', { p0: row.name, p1: ` ${detail}` });
}

/**
 * The message to show for a key save or removal: null when it went through or
 * was cancelled, else the sentence for the host's code.
 */
export function keyResultMessage(envelope: unknown): string | null {
  if (typeof envelope !== 'object' || envelope === null) return hostErrorText('internal');
  const answer = envelope as { ok?: unknown; cancelled?: unknown; error?: { code?: unknown } };
  if (answer.ok === true || answer.cancelled === true) return null;
  return hostErrorText(typeof answer.error?.code === 'string' ? answer.error.code : 'internal');
}

export const NO_MODELS = msg('Нет доступных моделей с проверяемыми структурированными ответами.');
export const APPLY_FAILED = msg('Не удалось сохранить предложение. Текущий план сохранён.');
