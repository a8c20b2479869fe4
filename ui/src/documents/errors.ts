// A document that cannot be made: its message is a catalogue key, which the
// exports menu translates into the interface language.
import { msg } from '../i18n/worker';

export const FONT_LOAD_FAILED = msg('Не удалось загрузить шрифт отчёта');
export const DIAGRAM_FAILED = msg('Не удалось построить схему для отчёта');
export const PLAN_NOT_CURRENT = msg('Сначала рассчитайте текущий план.');
export const NO_PALLETS = msg('В этом проекте пока нет готовых поддонов.');
export const PALLET_INVALID = msg('Сборка поддона не прошла проверку. Исходный груз сохранён.');

export class ReportError extends Error {
  constructor(
    readonly key: string,
    options?: ErrorOptions,
  ) {
    super(key, options);
    this.name = 'ReportError';
  }
}
