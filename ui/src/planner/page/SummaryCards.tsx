// The four summary cards of the full page: units, volume, transport, fill.
import { msg, translate, useLocale } from '../../i18n';
import { useMeasurements } from '../../units';
import { usePlanner, usePlannerContext } from '../context';
import { totalWeight, transportDetail, vehicleCountText } from './summary';

function Card({ id, title, value, unit, detail, children }: { id: string; title: string; value: string; unit: string; detail: string; children?: React.ReactNode }) {
  return (
    <article className="planner-summary__card" data-card={id}>
      <span className="planner-summary__title">{title}</span>
      <strong className="planner-summary__value">
        {value} <small>{unit}</small>
      </strong>
      <span className="planner-summary__detail">{detail}</span>
      {children}
    </article>
  );
}

const TOTAL_WEIGHT = msg('Общий вес {p0} кг');

export function SummaryCards() {
  const { select, engine } = usePlannerContext();
  const m = useMeasurements();
  const locale = useLocale();
  const project = usePlanner(select.activeProject);
  const totals = usePlanner(select.totals);
  const plan = usePlanner(select.currentPlan);
  const fill = usePlanner(select.volumeFill);
  const integer = new Intl.NumberFormat(locale, { maximumFractionDigits: 0 });
  const percent = new Intl.NumberFormat(locale, { maximumFractionDigits: 1 });
  const weightDetail =
    totals.unitsWithoutWeight > 0
      ? translate('Вес не указан: {p0} мест', { p0: totals.unitsWithoutWeight })
      : m.text(TOTAL_WEIGHT, { p0: m.n(totalWeight(project), 'mass', 2) });
  const placed = plan ? plan.placements.length : 0;
  return (
    <div className="planner-summary" data-testid="summary-cards">
      <Card
        id="units"
        title={translate('Места груза')}
        value={integer.format(totals.units)}
        unit={translate('мест')}
        detail={translate('{p0} позиций в списке', { p0: project.cargo.length })}
      />
      <Card id="volume" title={translate('Объём груза')} value={m.n(totals.volume, 'volume', 2)} unit={m.u('volume')} detail={weightDetail} />
      <Card
        id="transport"
        title={translate('Транспорт')}
        value={vehicleCountText(project.equipment.count)}
        unit={translate('шт.')}
        detail={transportDetail(project, engine.transportPresets())}
      />
      <Card
        id="fill"
        title={translate('Заполнение объёма')}
        value={plan ? `${percent.format(fill)}%` : '—'}
        unit=""
        detail={plan ? translate('Размещено {p0} из {p1} мест', { p0: placed, p1: placed + plan.unplaced.length }) : translate('Появится после расчёта')}
      >
        <span className="planner-summary__bar" aria-hidden="true">
          <span style={{ width: `${Math.min(100, Math.max(0, fill))}%` }} />
        </span>
      </Card>
    </div>
  );
}
