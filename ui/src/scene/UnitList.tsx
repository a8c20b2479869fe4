// The list of placed units beside a read-only scene.
import type { CargoItem, Placement } from '../engine';
import { translate, useLocale } from '../i18n';
import { unitLabelText } from './drawing';
import './scene.css';

export interface UnitListProps {
  readonly placements: readonly Placement[];
  readonly cargo: readonly CargoItem[];
  readonly selected: string | null;
  readonly onSelect: (placement: Placement | null) => void;
}

export function UnitList({ placements, cargo, selected, onSelect }: UnitListProps) {
  useLocale();
  const names = new Map(cargo.map((row) => [row.id, row.name]));
  const label = translate('Размещённые места');
  return (
    <nav className="placed-unit-list" aria-label={label}>
      <ul>
        {placements.map((p) => (
          <li key={p.unitId}>
            <button
              type="button"
              aria-pressed={p.unitId === selected}
              data-unit-id={p.unitId}
              onClick={() => onSelect(p.unitId === selected ? null : p)}
            >
              {unitLabelText(names.get(p.cargoId) ?? p.cargoId, p.step, false)}
            </button>
          </li>
        ))}
      </ul>
    </nav>
  );
}
