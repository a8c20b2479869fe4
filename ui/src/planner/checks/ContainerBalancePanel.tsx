// The balance of the cargo in one vehicle: masses and centres of gravity,
// the masses of the two halves of the length and, with a balance profile,
// each of its limits.
import type { ContainerBalanceResult, ContainerBalanceRow, Plan, PlanningEngine, Point3, Project } from '../../engine';
import { translate } from '../../i18n';
import { ExternalLink } from '../equipment';
import { useMeasurements } from '../../units';
import { engineText, useNumberText } from './format';
import { BALANCE, COMMON } from './texts';

const ROW_LABELS: Record<ContainerBalanceRow['key'], string> = {
  longitudinal: BALANCE.longitudinal,
  transverse: BALANCE.transverse,
  vertical: BALANCE.vertical,
  'half-mass': BALANCE.halfMass,
};

const ROW_STATUS: Record<ContainerBalanceRow['status'], string> = {
  within: BALANCE.within,
  over: BALANCE.over,
  unknown: BALANCE.unknown,
  'not-set': BALANCE.notSet,
};

export interface ContainerBalancePanelProps {
  readonly engine: Pick<PlanningEngine, 'containerBalanceCheck'>;
  readonly project: Project;
  /** The current plan, or none. */
  readonly plan: Plan | undefined;
  readonly vehicleIndex: number;
}

export function ContainerBalancePanel({ engine, project, plan, vehicleIndex }: ContainerBalancePanelProps) {
  const result = engine.containerBalanceCheck(project, plan, vehicleIndex);
  const heading = translate(BALANCE.heading);
  return (
    <section className="checks-panel" aria-label={heading} data-testid="container-balance" data-status={result.status}>
      <header className="checks-panel__header">
        <h4>{heading}</h4>
        <span>{translate(COMMON.vehicle, { p0: vehicleIndex + 1 })}</span>
      </header>
      <p className="checks-note">{translate(BALANCE.savedPlan)}</p>
      {result.reason ? (
        <p className="checks-status" role="status">
          {engineText(result.reason)}
        </p>
      ) : null}
      {result.status === 'calculated' || result.status === 'incomplete' || result.status === 'empty' ? <BalanceFigures result={result} /> : null}
      <BalanceProfile result={result} />
      <p className="checks-note">{translate(BALANCE.notPermission)}</p>
      <p className="checks-note">{translate(BALANCE.corners)}</p>
    </section>
  );
}

function BalanceFigures({ result }: { result: ContainerBalanceResult }) {
  const m = useMeasurements();
  const unknown = translate(COMMON.unknown);
  const point = (center: Point3 | null) =>
    center === null ? unknown : `X ${m.n(center.x, 'length', 2)} / Y ${m.n(center.y, 'length', 2)} / Z ${m.n(center.z, 'length', 2)} ${m.u('length')}`;
  const number = useNumberText();
  const percent = (value: number) => `${number(value, 2)}%`;
  const normalized = result.normalizedCenter;
  const halves = result.halves;
  const massRange = (low: number, high: number) => `${m.n(low, 'mass', 2)} – ${m.n(high, 'mass', 2)} ${m.u('mass')}`;
  const shareRange = (low: number | null, high: number | null) => (low === null || high === null ? '—' : `${percent(low)} – ${percent(high)}`);
  const massKnown = result.placed > 0 || result.knownMass > 0;
  return (
    <>
      <dl className="checks-figures">
        <dt>{translate(BALANCE.knownMass)}</dt>
        <dd>{massKnown ? `${m.n(result.knownMass, 'mass', 2)} ${m.u('mass')}` : unknown}</dd>
        <dt>{translate(BALANCE.center)}</dt>
        <dd>{point(result.cargoCenter)}</dd>
        <dt>{translate(BALANCE.normalized)}</dt>
        <dd>{normalized === null ? '—' : `X ${percent(normalized.x)} / Y ${percent(normalized.y)} / Z ${percent(normalized.z)}`}</dd>
        {result.configured ? (
          <>
            <dt>{translate(BALANCE.gross)}</dt>
            <dd>{result.grossMass === null ? unknown : `${m.n(result.grossMass, 'mass', 2)} ${m.u('mass')}`}</dd>
            <dt>{translate(BALANCE.grossCenter)}</dt>
            <dd>{point(result.grossCenter)}</dd>
          </>
        ) : null}
      </dl>
      <p className="checks-note">{translate(BALANCE.axes)}</p>
      {result.uniformDensityAssumed ? <p className="checks-note">{translate(BALANCE.uniform)}</p> : null}
      {result.unplaced > 0 ? <p className="checks-note">{translate(BALANCE.unplaced, { p0: result.unplaced })}</p> : null}
      {result.unknownMass > 0 ? (
        <p className="checks-note">{translate(BALANCE.halvesUnknown)}</p>
      ) : (result.cargoMass ?? 0) > 0 ? (
        <>
          <table className="checks-table" data-testid="balance-halves">
            <caption>{translate(BALANCE.halves)}</caption>
            <thead>
              <tr>
                <th scope="col">{translate(BALANCE.half)}</th>
                <th scope="col">{translate(BALANCE.massColumn)}</th>
                <th scope="col">{translate(BALANCE.share)}</th>
              </tr>
            </thead>
            <tbody>
              <tr data-key="front">
                <th scope="row">{translate(BALANCE.front)}</th>
                <td>{massRange(halves.front.minKg, halves.front.maxKg)}</td>
                <td>{shareRange(halves.front.minPercent, halves.front.maxPercent)}</td>
              </tr>
              <tr data-key="rear">
                <th scope="row">{translate(BALANCE.rear)}</th>
                <td>{massRange(halves.rear.minKg, halves.rear.maxKg)}</td>
                <td>{shareRange(halves.rear.minPercent, halves.rear.maxPercent)}</td>
              </tr>
            </tbody>
          </table>
          {halves.crossingMass > 0 ? (
            <p className="checks-note">
              {translate(BALANCE.crossing)} {`${m.n(halves.crossingMass, 'mass', 2)} ${m.u('mass')}`}
            </p>
          ) : null}
        </>
      ) : null}
    </>
  );
}

function BalanceProfile({ result }: { result: ContainerBalanceResult }) {
  const number = useNumberText();
  if (!result.configured) return <p className="checks-note">{translate(BALANCE.noProfile)}</p>;
  if (result.profile === null || result.status === 'invalid') {
    return (
      <p className="checks-alert" role="alert">
        {result.reason ? engineText(result.reason) : translate(BALANCE.invalid)}
      </p>
    );
  }
  const percent = (value: number | null) => (value === null ? '—' : `${number(value, 2)}%`);
  return (
    <div className="checks-profile" data-testid="balance-profile" data-profile={result.profile}>
      <h5>{translate(result.profile === 'ctu-2014' ? BALANCE.ctu : BALANCE.custom)}</h5>
      {result.profile === 'ctu-2014' ? <p className="checks-note">{translate(BALANCE.ctuNote)}</p> : null}
      {result.profile === 'custom' && result.reference ? <p className="checks-note">{result.reference}</p> : null}
      {result.sourceUrl ? (
        <p>
          <ExternalLink url={result.sourceUrl}>{translate(BALANCE.source)}</ExternalLink>
        </p>
      ) : null}
      <table className="checks-table">
        <thead>
          <tr>
            <th scope="col">{translate(BALANCE.indicator)}</th>
            <th scope="col">{translate(BALANCE.value)}</th>
            <th scope="col">{translate(BALANCE.limit)}</th>
            <th scope="col">{translate(BALANCE.status)}</th>
          </tr>
        </thead>
        <tbody>
          {result.rows.map((row) => (
            <tr key={row.key} data-key={row.key} data-status={row.status}>
              <th scope="row">{translate(ROW_LABELS[row.key])}</th>
              <td>{percent(row.value)}</td>
              <td>{percent(row.limit)}</td>
              <td>{translate(ROW_STATUS[row.status])}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
