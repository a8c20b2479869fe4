// A two-dimensional plan of one vehicle seen from above, one unit of the
// drawing per centimetre: x along the length from the closed end, y across.
// The planner shows it as its plan mode, the scene when 3D cannot be drawn,
// and other pages as a read-only drawing.
import { memo, useId, useRef, useState, type MouseEvent, type PointerEvent } from 'react';
import type { CargoItem, Equipment, Placement, Point3 } from '../engine';
import { msg, translate, useLocale } from '../i18n';
import { useMeasurements, type UnitSystem } from '../units';
import { roundToStep } from './frame';
import { palletItemBoxes } from './pallet-boxes';
import { PlacedUnitSelector } from './PlacedUnitSelector';
import type { SceneEditor, ScenePositionPatch } from './types';
import './scene.css';

/** The editor's part the plan draws and places with. */
export type TopPlanEditor = Pick<SceneEditor, 'enabled' | 'draft' | 'placing' | 'surfacePlacement' | 'step' | 'valid' | 'onDraft' | 'onPlace'>;

export interface TopPlanViewProps {
  readonly equipment: Equipment;
  readonly cargo: readonly CargoItem[];
  readonly placements: readonly Placement[];
  readonly selected: string | null;
  readonly onSelect: (placement: Placement | null) => void;
  /** "#step" at each unit's centre; on unless false. */
  readonly labels?: boolean | undefined;
  /** The cargo's centre of gravity to mark, in vehicle centimetres. */
  readonly center?: Point3 | null | undefined;
  readonly editor?: TopPlanEditor | undefined;
  readonly unitSystem?: UnitSystem | undefined;
  /** False leaves out the unit selector below the drawing. */
  readonly unitSelector?: boolean | undefined;
}

/** Pointer travel between press and click above which a click is a drag, in CSS pixels. */
export const CLICK_SLOP_PX = 3;

const TEXTS = {
  label: msg('Вид загрузки сверху'),
  tooltip: msg('Позиция {p0} · {p1} · место {p2} · {p3} · ось {p4} · высота над полом {p5}'),
  weightUnknown: msg('вес неизвестен'),
  weight: msg('{p0} кг'),
  length: msg('{p0} см'),
  widthDoors: msg('{p0} см · двери'),
  center: msg('Центр тяжести и фактическая опора; крестом отмечен центр пола контейнера'),
};

const STROKE = { unit: '#667969', selected: '#173d35', floor: '#82988c', grid: '#dde2d9', label: '#233c31' };

const standsOnAxis = (row: CargoItem | undefined, p: Placement) => row?.shape === 'cylinder' && !row.pallet && (p.cylinderAxis ?? 'z') === 'z';
const covers = (p: Placement, x: number, y: number) => x >= p.x && x <= p.x + p.length && y >= p.y && y <= p.y + p.width;

/**
 * Where the editor's draft goes for a pointer at (x, y) of the plan: nothing
 * outside the floor or over the draft itself; else centred on the pointer,
 * snapped to the editor's step, on top of the unit under the pointer.
 */
export function draftPosition(
  equipment: Pick<Equipment, 'length' | 'width'>,
  placements: readonly Placement[],
  draft: Placement,
  step: number,
  x: number,
  y: number,
): ScenePositionPatch | null {
  if (!(x >= 0 && y >= 0 && x <= equipment.length && y <= equipment.width)) return null;
  if (covers(draft, x, y)) return null;
  let z = 0;
  for (const p of placements) if (p.unitId !== draft.unitId && covers(p, x, y)) z = Math.max(z, p.z + p.height);
  return { x: roundToStep(x - draft.length / 2, step), y: roundToStep(y - draft.width / 2, step), z };
}

export function TopPlanView(props: TopPlanViewProps) {
  const { equipment, cargo, placements, selected, onSelect, center, editor } = props;
  const labels = props.labels !== false;
  useLocale();
  const measures = useMeasurements(props.unitSystem);
  const gridId = `top-plan-grid-${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`;
  const svgRef = useRef<SVGSVGElement>(null);
  const press = useRef<{ x: number; y: number; button: number } | null>(null);
  // Only the unit under the pointer carries its tooltip: a plan of many units stays cheap to draw.
  const [hovered, setHovered] = useState<string | null>(null);

  const rowIndex = new Map(cargo.map((row, index) => [row.id, index]));
  const rows = new Map(cargo.map((row) => [row.id, row]));
  // Upper units last, so they cover the lower ones and meet the click first.
  const ordered = [...placements].sort((a, b) => a.z - b.z);
  const L = Math.max(1, equipment.length);
  const W = Math.max(1, equipment.width);
  const editing = editor !== undefined && editor.enabled;
  const draft = editing ? editor.draft : null;
  const placingDraft = draft !== null && (editor!.placing || editor!.surfacePlacement);

  const planPoint = (event: { clientX: number; clientY: number }) => {
    const svg = svgRef.current;
    const matrix = svg?.getScreenCTM();
    if (!svg || !matrix) return null;
    const point = new DOMPoint(event.clientX, event.clientY).matrixTransform(matrix.inverse());
    return { x: point.x, y: point.y };
  };
  const draftAt = (event: { clientX: number; clientY: number }) => {
    const point = planPoint(event);
    return point && draft ? draftPosition(equipment, placements, draft, editor!.step, point.x, point.y) : null;
  };

  const onPointerDown = (event: PointerEvent<SVGSVGElement>) => {
    press.current = { x: event.clientX, y: event.clientY, button: event.button };
  };
  const onPointerOver = (event: PointerEvent<SVGSVGElement>) => {
    const target = event.target instanceof Element ? event.target.closest('[data-unit-id]') : null;
    setHovered(target?.getAttribute('data-unit-id') ?? null);
  };
  const onPointerMove = (event: PointerEvent<SVGSVGElement>) => {
    if (!placingDraft || !editor!.placing || event.buttons !== 0) return;
    const next = draftAt(event);
    if (next && (next.x !== draft!.x || next.y !== draft!.y || next.z !== draft!.z)) editor!.onDraft(next);
  };
  /** A click counts only for the primary button and a pointer that stayed within the slop. */
  const isClick = (event: MouseEvent) => {
    const start = press.current;
    press.current = null;
    if (event.button !== 0 || (start !== null && start.button !== 0)) return false;
    return start === null || Math.hypot(event.clientX - start.x, event.clientY - start.y) <= CLICK_SLOP_PX;
  };
  const onClick = (event: MouseEvent<SVGSVGElement>) => {
    if (!isClick(event)) return;
    if (placingDraft) {
      const next = draftAt(event);
      if (!next) return;
      if (editor!.placing && editor!.onPlace) editor!.onPlace(next);
      else editor!.onDraft(next);
      return;
    }
    if (editing && editor!.placing) return;
    const target = event.target instanceof Element ? event.target.closest('[data-unit-id]') : null;
    const id = target?.getAttribute('data-unit-id') ?? null;
    onSelect(id === null ? null : (placements.find((p) => p.unitId === id) ?? null));
  };

  const tooltip = (p: Placement, row: CargoItem | undefined) =>
    translate(TEXTS.tooltip, {
      p0: (rowIndex.get(p.cargoId) ?? -1) + 1,
      p1: row?.name ?? p.cargoId,
      p2: p.instance,
      p3: row?.weight == null ? translate(TEXTS.weightUnknown) : measures.text(TEXTS.weight, { p0: measures.n(row.weight, 'mass') }),
      p4: row?.shape === 'cylinder' ? (p.cylinderAxis ?? 'z').toUpperCase() : '—',
      p5: `${measures.n(p.z)} ${measures.u()}`,
    });

  const drawing = (
    <svg
      ref={svgRef}
      className="top-plan-view"
      viewBox={`-40 -60 ${L + 100} ${W + 130}`}
      role="img"
      aria-label={translate(TEXTS.label)}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerOver={onPointerOver}
      onClick={onClick}
      data-placing={placingDraft ? 'true' : undefined}
    >
      <defs>
        <pattern id={gridId} width={25} height={25} patternUnits="userSpaceOnUse">
          <path d="M25 0H0V25" fill="none" stroke={STROKE.grid} strokeWidth={0.5} />
        </pattern>
      </defs>
      <rect className="top-plan-body" x={0} y={0} width={L} height={W} fill={`url(#${gridId})`} stroke={STROKE.floor} strokeWidth={3} />
      {ordered.map((p) => {
        const isSelected = p.unitId === selected;
        return (
          <PlanUnit
            key={p.unitId}
            placement={p}
            row={rows.get(p.cargoId)}
            selected={isSelected}
            muted={selected !== null && !isSelected}
            labels={labels}
            tooltip={hovered === p.unitId ? tooltip : undefined}
          />
        );
      })}
      {draft ? (
        <rect
          className="top-plan-draft"
          data-valid={editor!.valid ? 'true' : 'false'}
          x={draft.x}
          y={draft.y}
          width={Math.max(0, draft.length)}
          height={Math.max(0, draft.width)}
          opacity={0.65}
          fill={editor!.valid ? '#48b386' : '#e46d60'}
          stroke={editor!.valid ? '#16724b' : '#a8322b'}
          strokeWidth={3}
          strokeDasharray="6 3"
          pointerEvents="none"
        />
      ) : null}
      {center ? (
        <g className="top-plan-center">
          <title>{translate(TEXTS.center)}</title>
          <path d={`M${L / 2 - 12} ${W / 2}H${L / 2 + 12}M${L / 2} ${W / 2 - 12}V${W / 2 + 12}`} stroke="#ad7936" strokeWidth={2} />
          <line x1={center.x} y1={center.y} x2={L / 2} y2={W / 2} stroke="#38573a" strokeWidth={2} strokeDasharray="5 4" />
          <circle cx={center.x} cy={center.y} r={7} fill="#284d38" stroke="#ffffff" strokeWidth={2} />
          <text x={center.x + 12} y={center.y - 10} fontSize={14}>
            CG
          </text>
        </g>
      ) : null}
      <text className="top-plan-size" x={L / 2} y={-20} textAnchor="middle">
        {measures.text(TEXTS.length, { p0: measures.n(equipment.length) })}
      </text>
      <text className="top-plan-size" x={L + 20} y={W / 2} textAnchor="middle" transform={`rotate(90 ${L + 20} ${W / 2})`}>
        {measures.text(TEXTS.widthDoors, { p0: measures.n(equipment.width) })}
      </text>
    </svg>
  );
  if (props.unitSelector === false || editing) return drawing;
  return (
    <div className="top-plan-host">
      {drawing}
      <PlacedUnitSelector placements={placements} cargo={cargo} selected={selected} onSelect={onSelect} placement="flow" />
    </div>
  );
}

interface PlanUnitProps {
  readonly placement: Placement;
  readonly row: CargoItem | undefined;
  readonly selected: boolean;
  readonly muted: boolean;
  readonly labels: boolean;
  readonly tooltip: ((p: Placement, row: CargoItem | undefined) => string) | undefined;
}

/** One unit of the plan; drawn again only when its own properties change. */
const PlanUnit = memo(function PlanUnit({ placement: p, row, selected, muted, labels, tooltip }: PlanUnitProps) {
  const fill = row?.color ?? '#9aa5a0';
  const stroke = selected ? STROKE.selected : STROKE.unit;
  const strokeWidth = selected ? 4 : 1;
  return (
    <g data-unit-id={p.unitId} data-selected={selected ? 'true' : undefined} opacity={muted ? 0.3 : 1}>
      {tooltip ? <title>{tooltip(p, row)}</title> : null}
      {standsOnAxis(row, p) ? (
        <circle cx={p.x + p.length / 2} cy={p.y + p.width / 2} r={Math.max(0, p.length / 2 - 0.5)} fill={fill} stroke={stroke} strokeWidth={strokeWidth} />
      ) : (
        <rect x={p.x + 0.5} y={p.y + 0.5} width={Math.max(0, p.length - 1)} height={Math.max(0, p.width - 1)} rx={2} fill={fill} stroke={stroke} strokeWidth={strokeWidth} />
      )}
      {row?.pallet
        ? palletItemBoxes(row, p)
            .filter((box) => !box.deck)
            .map((box) => (
              <rect
                key={box.id}
                className="top-plan-item"
                x={box.x + 0.4}
                y={box.y + 0.4}
                width={Math.max(0.1, box.length - 0.8)}
                height={Math.max(0.1, box.width - 0.8)}
                fill={box.color}
                stroke={STROKE.unit}
                strokeWidth={0.6}
              />
            ))
        : null}
      {labels ? (
        <text
          x={p.x + p.length / 2}
          y={p.y + p.width / 2}
          textAnchor="middle"
          dominantBaseline="middle"
          className="top-plan-label"
          fontSize={Math.min(15, p.width / 4)}
          fontWeight={600}
          fill={STROKE.label}
        >
          #{p.step}
        </text>
      ) : null}
    </g>
  );
});
