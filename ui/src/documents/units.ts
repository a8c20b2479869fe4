// Numbers and unit words of a document: the project's unit system in the
// document language, independent of the interface's.
import type { Locale, Project } from '../engine';
import { fillPlaceholders, type TranslateParams, type Translator } from '../i18n';
import { formatQuantity, numberFormat, replaceUnitWords, unitLabel, type Quantity, type UnitSystem } from '../units';

export interface ReportUnits {
  readonly system: UnitSystem;
  /** The value in the document's system without its unit; a metric text given is used as it is in metric. */
  number(value: number | null | undefined, kind: Quantity, fractionDigits?: number, metricText?: string): string;
  /** A plain number (a count, a share) in the document language. */
  plain(value: number, fractionDigits?: number): string;
  /** The unit label of the kind, translated. */
  unit(kind: Quantity): string;
  /** The translation, with metric unit words replaced by imperial ones in an imperial document. */
  text(source: string, params?: TranslateParams): string;
}

export function reportUnits(project: Project, language: Locale, translate: Translator, secondary?: Translator): ReportUnits {
  const system: UnitSystem = project.unitSystem === 'imperial' ? 'imperial' : 'metric';
  return {
    system,
    number(value, kind, fractionDigits = 2, metricText) {
      if (system === 'metric' && metricText !== undefined) return metricText;
      return formatQuantity(value, kind, system, { locale: language, maximumFractionDigits: fractionDigits, withUnit: false });
    },
    plain(value, fractionDigits = 3) {
      const shown = numberFormat(language, { maximumFractionDigits: fractionDigits }).format(value);
      return /^[-\u2212]0(?:[.,]0*)?$/.test(shown) ? shown.slice(1) : shown;
    },
    unit: (kind) => translate(unitLabel(kind, system)),
    text(source, params) {
      if (system === 'metric') return translate(source, params);
      let entry = replaceUnitWords(translate(source), translate);
      if (secondary) entry = replaceUnitWords(entry, secondary);
      return fillPlaceholders(entry, params);
    },
  };
}
