// A two-dimensional plan of one vehicle seen from above; the scene shows it when
// 3D cannot be drawn. The closed end is on the left, the side Y = 0 at the top.
import type { CargoItem, Equipment, Placement } from '../engine';
import { translate, useLocale } from '../i18n';
import type { UnitSystem } from '../units';
import { COLORS, unitDisplayState, unitLabelText } from './drawing';
import './scene.css';

export interface TopPlanViewProps {
  readonly equipment: Equipment;
  readonly cargo: readonly CargoItem[];
  readonly placements: readonly Placement[];
  readonly selected: string | null;
  readonly selectedCargo?: string | null;
  readonly onSelect: (placement: Placement | null) => void;
  readonly labels: boolean;
  readonly unitSystem?: UnitSystem | undefined;
}

export function TopPlanView({ equipment, cargo, placements, selected, selectedCargo = null, onSelect, labels }: TopPlanViewProps) {
  useLocale();
  const rows = new Map(cargo.map((row) => [row.id, row]));
  // Higher units are drawn last, so the topmost one is what a click meets.
  const ordered = [...placements].sort((a, b) => a.z + a.height - (b.z + b.height));
  const L = Math.max(1, equipment.length);
  const W = Math.max(1, equipment.width);
  return (
    <svg
      className="top-plan-view"
      viewBox={`-2 -2 ${L + 4} ${W + 4}`}
      role="img"
      aria-label={translate('3D-план загрузки')}
      onClick={() => onSelect(null)}
    >
      <rect className="top-plan-body" x={0} y={0} width={L} height={W} fill={COLORS.floor} stroke={COLORS.outline} strokeWidth={1.5} />
      {ordered.map((p) => {
        const state = unitDisplayState(p, { selected, selectedCargo });
        const row = rows.get(p.cargoId);
        return (
          <g
            key={p.unitId}
            data-unit-id={p.unitId}
            data-selected={state.selected ? 'true' : undefined}
            opacity={state.muted ? 0.35 : 1}
            onClick={(event) => {
              event.stopPropagation();
              onSelect(p);
            }}
          >
            {row?.shape === 'cylinder' && !row.pallet ? (
              <ellipse
                cx={p.x + p.length / 2}
                cy={p.y + p.width / 2}
                rx={Math.max(0, p.length / 2 - 0.6)}
                ry={Math.max(0, p.width / 2 - 0.6)}
                fill={state.selected ? COLORS.selected : (row?.color ?? '#9aa5a0')}
                stroke={state.selected ? COLORS.selectedEdge : COLORS.edge}
                strokeWidth={state.selected ? 2 : 0.6}
              />
            ) : (
              <rect
                x={p.x + 0.6}
                y={p.y + 0.6}
                width={Math.max(0, p.length - 1.2)}
                height={Math.max(0, p.width - 1.2)}
                fill={state.selected ? COLORS.selected : (row?.color ?? '#9aa5a0')}
                stroke={state.selected ? COLORS.selectedEdge : COLORS.edge}
                strokeWidth={state.selected ? 2 : 0.6}
              />
            )}
            {(labels || state.selected) && (
              <text x={p.x + p.length / 2} y={p.y + p.width / 2} textAnchor="middle" dominantBaseline="middle" className="top-plan-label">
                {unitLabelText(row?.name ?? p.cargoId, p.step, !state.selected)}
              </text>
            )}
          </g>
        );
      })}
    </svg>
  );
}
