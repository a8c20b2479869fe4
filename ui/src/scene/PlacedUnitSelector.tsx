// A select of the placed units, ordered by loading step: beside a read-only
// scene (overlay) or below a drawing (flow).
import { useEffect, useId, useState } from 'react';
import type { CargoItem, Placement } from '../engine';
import { msg, translate, useLocale } from '../i18n';
import './scene.css';

export interface PlacedUnitSelectorProps {
  readonly placements: readonly Placement[];
  readonly cargo: readonly CargoItem[];
  readonly selected: string | null;
  readonly onSelect: (placement: Placement | null) => void;
  readonly disabled?: boolean | undefined;
  readonly placement?: 'overlay' | 'flow' | undefined;
}

const TEXTS = {
  label: msg('Выберите размещённое место'),
  none: msg('Ничего не выбрано'),
  option: msg('Шаг {p0} · {p1} · место {p2}'),
};

/**
 * A longer list first shows only what the closed select needs (nothing, or
 * the selected unit) and fills its options in a task of its own, or at once
 * when the select is reached: laying out hundreds of options held the page's
 * thread while a large plan first appeared.
 */
export const OPTIONS_AT_ONCE = 100;

const byStep = (a: Placement, b: Placement) => a.step - b.step || (a.unitId < b.unitId ? -1 : a.unitId > b.unitId ? 1 : 0);

export function PlacedUnitSelector({ placements, cargo, selected, onSelect, disabled = false, placement = 'overlay' }: PlacedUnitSelectorProps) {
  useLocale();
  const id = useId();
  const [filledFor, setFilledFor] = useState<readonly Placement[] | null>(null);
  const filled = placements.length <= OPTIONS_AT_ONCE || filledFor === placements;
  useEffect(() => {
    if (filled) return;
    const timer = setTimeout(() => setFilledFor(placements), 0);
    return () => clearTimeout(timer);
  }, [filled, placements]);
  if (placements.length === 0) return null;
  const fill = () => {
    if (!filled) setFilledFor(placements);
  };
  const names = new Map(cargo.map((row) => [row.id, row.name]));
  const current = selected === null ? undefined : placements.find((p) => p.unitId === selected);
  const value = current === undefined ? '' : current.unitId;
  const ordered = filled ? [...placements].sort(byStep) : current === undefined ? [] : [current];
  return (
    <div className={`placed-unit-selector placed-unit-selector--${placement}`}>
      <label htmlFor={id}>{translate(TEXTS.label)}</label>
      <select
        id={id}
        value={value}
        disabled={disabled}
        data-testid="placed-unit-selector"
        data-filled={filled}
        onFocus={fill}
        onPointerDown={fill}
        onChange={(event) => onSelect(placements.find((p) => p.unitId === event.target.value) ?? null)}
      >
        <option value="">{translate(TEXTS.none)}</option>
        {ordered.map((p) => (
          <option key={p.unitId} value={p.unitId}>
            {translate(TEXTS.option, { p0: p.step, p1: names.get(p.cargoId) ?? p.cargoId, p2: p.instance })}
          </option>
        ))}
      </select>
    </div>
  );
}
