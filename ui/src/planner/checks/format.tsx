// Small pieces the check panels share: engine texts shown in the current
// language, the satisfied or open mark, and unit labels of a plan.
import { CircleAlert, CircleCheck } from 'lucide-react';
import type { CargoItem, EngineText, Placement } from '../../engine';
import { translate, useLocale } from '../../i18n';
import { TAB } from './texts';

/** An engine text (a message or a text it composed) in the current language; empty for none. */
export function engineText(text: EngineText | null | undefined): string {
  if (text == null) return '';
  return typeof text === 'string' ? translate(text) : translate(text.key, text.params);
}

/** A check mark when satisfied, else a warning mark; each names itself for assistive technology. */
export function CheckMark({ satisfied }: { satisfied: boolean }) {
  const Icon = satisfied ? CircleCheck : CircleAlert;
  return (
    <Icon
      className={satisfied ? 'checks-mark checks-mark--ok' : 'checks-mark checks-mark--open'}
      size={18}
      role="img"
      aria-label={translate(satisfied ? TAB.satisfied : TAB.open)}
    />
  );
}

/** "Crate · #2 · Vehicle 1": a unit by its cargo name, instance and vehicle. */
export function placedUnitLabel(placement: Placement, rows: ReadonlyMap<string, CargoItem>): string {
  const name = rows.get(placement.cargoId)?.name ?? placement.cargoId;
  return `${name} · #${placement.instance} · ${translate('Транспорт {p0}', { p0: placement.container + 1 })}`;
}

/** A unit as the securing and code lines name it: placed, or its id with "Unknown". */
export function unitOptionLabel(unitId: string, placement: Placement | undefined, rows: ReadonlyMap<string, CargoItem>): string {
  return placement ? placedUnitLabel(placement, rows) : `${unitId} · ${translate('Неизвестно')}`;
}

/** Rows by id, for labelling units. */
export function rowsById(cargo: readonly CargoItem[]): ReadonlyMap<string, CargoItem> {
  return new Map(cargo.map((row) => [row.id, row]));
}

/** Placements by unit id. */
export function placementsById(placements: readonly Placement[]): ReadonlyMap<string, Placement> {
  return new Map(placements.map((placement) => [placement.unitId, placement]));
}

/** Numbers in the interface locale with at most `digits` fraction digits. */
export function useNumberText(): (value: number, digits?: number) => string {
  const locale = useLocale();
  return (value, digits = 2) => new Intl.NumberFormat(locale, { maximumFractionDigits: digits }).format(value);
}
