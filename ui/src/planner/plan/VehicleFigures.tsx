// The shown vehicle's figures: fill rate, cargo volume and weight, weight
// against payload. Figures are the engine's, memoised per placements array.
import { translate, useLocale } from '../../i18n';
import { useMeasurements } from '../../units';
import { usePlanner, usePlannerContext } from '../context';
import { FIGURE_TEXTS } from './texts';

const percent = (value: number, locale: string) => new Intl.NumberFormat(locale, { maximumFractionDigits: 1 }).format(value);

export function VehicleFigures() {
  const { select, engine } = usePlannerContext();
  const locale = useLocale();
  const measures = useMeasurements();
  const project = usePlanner(select.activeProject);
  const plan = usePlanner(select.currentPlan);
  const placements = usePlanner(select.shownPlacements);
  const index = usePlanner((s) => s.containerIndex);
  const simple = usePlanner((s) => s.plannerExperience === 'simple');
  const stats = plan ? engine.containerStatistics(project, placements, index) : null;
  const dash = '—';
  const fill = stats ? `${percent(stats.fill, locale)}%` : dash;
  const weightFill =
    stats && stats.weightFill !== null
      ? translate(simple ? FIGURE_TEXTS.payloadSimple : FIGURE_TEXTS.payloadFull, { p0: percent(stats.weightFill, locale) })
      : dash;
  return (
    <dl className="plan-figures" data-testid="vehicle-figures">
      <div className="plan-figures__item" data-figure="fill">
        <dt>{translate(FIGURE_TEXTS.fill)}</dt>
        <dd data-testid="fill-rate">{fill}</dd>
        <span className="plan-figures__bar" aria-hidden="true">
          <span style={{ width: `${Math.min(100, Math.max(0, stats?.fill ?? 0))}%` }} />
        </span>
      </div>
      <div className="plan-figures__item" data-figure="volume">
        <dt>{translate(FIGURE_TEXTS.volume)}</dt>
        <dd>{stats ? `${measures.n(stats.volume, 'volume', 2)} ${measures.u('volume')}` : dash}</dd>
      </div>
      <div className="plan-figures__item" data-figure="mass">
        <dt>{translate(FIGURE_TEXTS.mass)}</dt>
        <dd>{stats ? (stats.unknown > 0 ? translate(FIGURE_TEXTS.notSet) : `${measures.n(stats.mass, 'mass')} ${measures.u('mass')}`) : dash}</dd>
      </div>
      <div className="plan-figures__item" data-figure="weight">
        <dt>{translate(FIGURE_TEXTS.byWeight)}</dt>
        <dd>{weightFill}</dd>
      </div>
    </dl>
  );
}
