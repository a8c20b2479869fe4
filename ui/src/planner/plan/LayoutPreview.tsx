// A read-only preview of a plan, vehicle by vehicle: from the side (layer
// heights) or from above (floor space), with the cargo's centre of gravity.
// Reviews, the history and the assistant show a candidate plan through it.
import { useId, useState } from 'react';
import { containerAt, type Placement, type Plan, type Project } from '../../engine';
import { msg, translate, useLocale } from '../../i18n';
import { TopPlanView } from '../../scene';
import { useMeasurements, type UnitSystem } from '../../units';
import { equipmentDisplayName } from '../equipment';
import { usePlannerContext } from '../context';
import { vehiclePlacements } from '../state';

export interface LayoutPreviewProps {
  readonly project: Project;
  /** The plan to show; none shows the source data's state. */
  readonly plan?: Plan | null | undefined;
  /** The vehicle shown first (0-based); a number above the count shows the last. */
  readonly vehicle?: number | undefined;
  readonly unitSystem?: UnitSystem | undefined;
}

const TEXTS = {
  vehicle: msg('Контейнер в предпросмотре'),
  center: msg('Центр тяжести груза в этом контейнере: X {p0} / Y {p1} / Z {p2} см'),
  noCenter: msg('Центр тяжести для этого контейнера не рассчитан: нет общей массы груза.'),
  side: msg('Сбоку · высота слоёв'),
  top: msg('Сверху · площадь пола'),
  sideLabel: msg('Высота груза в предпросмотре'),
  sideTooltip: msg('{p0} · место {p1} · от пола {p2}'),
  floorOnly: msg('Только пол · {p0}'),
  noPlan: msg('Это состояние исходных данных без рассчитанного плана.'),
};

const noSelect = () => undefined;

/** Far side first, then from the floor up, so nearer and higher units cover the others. */
const sideOrder = (a: Placement, b: Placement) => b.y - a.y || a.z - b.z;

/** Shown inside the planner: it measures with the planner's engine. */
export function LayoutPreview({ project, plan, vehicle = 0, unitSystem }: LayoutPreviewProps) {
  const { engine } = usePlannerContext();
  const locale = useLocale();
  const measures = useMeasurements(unitSystem ?? project.unitSystem);
  const selectId = useId();
  const count = Math.max(1, project.equipment.count);
  const [chosen, setChosen] = useState(vehicle);
  const [view, setView] = useState<'side' | 'top'>('side');
  const index = Math.min(Math.max(0, chosen), count - 1);
  const presets = engine.transportPresets();
  const body = containerAt(project, index);
  const placements = plan ? vehiclePlacements(plan, index) : [];
  const center = plan ? engine.containerStatistics(project, placements, index).center : null;
  const rows = new Map(project.cargo.map((row) => [row.id, row]));
  const L = Math.max(1, body.length);
  const H = Math.max(1, body.height);
  return (
    <div className="plan-preview" data-testid="layout-preview">
      <label htmlFor={selectId}>{translate(TEXTS.vehicle)}</label>
      <select id={selectId} value={index} onChange={(event) => setChosen(Number(event.target.value))}>
        {Array.from({ length: count }, (_, i) => (
          <option key={i} value={i}>
            {i + 1} · {equipmentDisplayName(containerAt(project, i), presets, locale)}
          </option>
        ))}
      </select>
      {plan ? (
        <>
          <p className="plan-note">
            {center
              ? measures.text(TEXTS.center, { p0: measures.n(center.x), p1: measures.n(center.y), p2: measures.n(center.z) })
              : translate(TEXTS.noCenter)}
          </p>
          <div className="plan-switch" role="group">
            <button type="button" className="planner-button" aria-pressed={view === 'side'} onClick={() => setView('side')}>
              {translate(TEXTS.side)}
            </button>
            <button type="button" className="planner-button" aria-pressed={view === 'top'} onClick={() => setView('top')}>
              {translate(TEXTS.top)}
            </button>
          </div>
          {view === 'top' ? (
            <TopPlanView
              equipment={body}
              cargo={project.cargo}
              placements={placements}
              selected={null}
              onSelect={noSelect}
              labels={false}
              center={null}
              unitSelector={false}
              unitSystem={measures.system}
            />
          ) : (
            <svg className="plan-preview__side" viewBox={`-20 -30 ${L + 70} ${H + 65}`} role="img" aria-label={translate(TEXTS.sideLabel)}>
              <rect x={0} y={0} width={L} height={H} fill="#f6f7f2" stroke="#82988c" strokeWidth={2} />
              {[...placements].sort(sideOrder).map((p) => {
                const row = rows.get(p.cargoId);
                const fill = row?.color ?? '#9aa5a0';
                const title = translate(TEXTS.sideTooltip, { p0: row?.name ?? p.cargoId, p1: p.instance, p2: `${measures.n(p.z)} ${measures.u()}` });
                const top = H - p.z - p.height;
                return row?.shape === 'cylinder' && p.cylinderAxis === 'y' ? (
                  <circle key={p.unitId} cx={p.x + p.length / 2} cy={top + p.height / 2} r={p.length / 2} fill={fill} stroke="#667969">
                    <title>{title}</title>
                  </circle>
                ) : (
                  <rect key={p.unitId} x={p.x} y={top} width={p.length} height={p.height} fill={fill} stroke="#667969">
                    <title>{title}</title>
                  </rect>
                );
              })}
              <text x={L / 2} y={H + 22} textAnchor="middle" className="top-plan-size">
                {measures.text(TEXTS.floorOnly, { p0: `${measures.n(body.length)} ${measures.u()}` })}
              </text>
              <text x={L + 20} y={H / 2} textAnchor="middle" className="top-plan-size" transform={`rotate(90 ${L + 20} ${H / 2})`}>
                {`${measures.n(body.height)} ${measures.u()}`}
              </text>
            </svg>
          )}
        </>
      ) : (
        <p className="plan-note">{translate(TEXTS.noPlan)}</p>
      )}
    </div>
  );
}
