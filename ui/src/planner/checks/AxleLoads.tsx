// The axle loads of one vehicle: the table of rows (also the axle review's)
// and the panel with the engine's status line, warnings and the button that
// starts the axle balancing search.
import type { AxleLoadResult, AxleLoadRow, Plan, PlanningEngine, Project } from '../../engine';
import { translate } from '../../i18n';
import { useMeasurements, type UnitSystem } from '../../units';
import { engineText } from './format';
import { AXLE } from './texts';

const STATUS: Record<AxleLoadRow['status'], string> = {
  over: AXLE.over,
  uplift: AXLE.uplift,
  near: AXLE.near,
  ok: AXLE.ok,
  unknown: AXLE.unknown,
};

export interface AxleLoadTableProps {
  readonly result: AxleLoadResult;
  /** The project's unit system; the table follows it, not the page around it. */
  readonly unitSystem?: UnitSystem | undefined;
}

export function AxleLoadTable({ result, unitSystem }: AxleLoadTableProps) {
  const m = useMeasurements(unitSystem);
  const mass = (value: number | null) => (value === null ? '—' : m.n(value, 'mass', 1));
  return (
    <table className="checks-table" data-testid="axle-table">
      <thead>
        <tr>
          <th scope="col">{m.text(AXLE.row)}</th>
          <th scope="col">{m.text(AXLE.calculated)}</th>
          <th scope="col">{m.text(AXLE.limit)}</th>
          <th scope="col">{m.text(AXLE.reserve)}</th>
          <th scope="col">{m.text(AXLE.status)}</th>
        </tr>
      </thead>
      <tbody>
        {result.rows.map((row) => (
          <tr key={row.key} data-key={row.key} data-status={row.status} className={`checks-axle-row checks-axle-row--${row.status}`}>
            <th scope="row">{engineText(row.label)}</th>
            <td>{mass(row.loadKg)}</td>
            <td>{mass(row.limitKg)}</td>
            <td>{mass(row.reserveKg)}</td>
            <td>{translate(STATUS[row.status] ?? AXLE.unknown)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export interface AxleLoadsPanelProps {
  readonly engine: Pick<PlanningEngine, 'axleLoads'>;
  readonly project: Project;
  /** The current plan, or none. */
  readonly plan: Plan | undefined;
  readonly vehicleIndex: number;
  /** The engine offers the axle search. */
  readonly canOptimize: boolean;
  /** The axle search runs. */
  readonly optimizing: boolean;
  readonly disabled: boolean;
  /** Starts the axle search; without it there is no button. */
  readonly onOptimize?: (() => void) | undefined;
}

export function AxleLoadsPanel({ engine, project, plan, vehicleIndex, canOptimize, optimizing, disabled, onOptimize }: AxleLoadsPanelProps) {
  const result = engine.axleLoads(project, plan, vehicleIndex);
  const reason = engineText(result.reason);
  return (
    <section className="checks-panel" aria-label={translate(AXLE.heading)} data-testid="axle-loads" data-status={result.status}>
      <header className="checks-panel__header">
        <h4>{translate(AXLE.heading)}</h4>
        <span>{translate(AXLE.vehicle, { p0: vehicleIndex + 1 })}</span>
      </header>
      {reason === '' ? null : (
        <p className="checks-status" role="status">
          {reason}
        </p>
      )}
      {result.rows.length > 0 ? <AxleLoadTable result={result} unitSystem={project.unitSystem} /> : null}
      {result.warnings.length > 0 ? (
        <ul className="checks-warnings">
          {result.warnings.map((warning, index) => (
            <li key={index}>{engineText(warning)}</li>
          ))}
        </ul>
      ) : null}
      {onOptimize ? (
        <button
          type="button"
          className="planner-button"
          data-testid="axle-balance"
          disabled={disabled || optimizing || !canOptimize || plan === undefined || result.status !== 'calculated'}
          onClick={onOptimize}
        >
          {translate(optimizing ? AXLE.searching : AXLE.balance)}
        </button>
      ) : null}
    </section>
  );
}
