// The planning note under the grid: what is still unknown about the plan.
import { translate } from '../../i18n';
import { usePlanner, usePlannerContext } from '../context';
import { scrollToCargoCard, useShowTab } from './CargoCard';
import { RESULT_TEXTS } from './summary';

export function PlanningNote() {
  const { select } = usePlannerContext();
  const missing = usePlanner((state) => select.totals(state).unitsWithoutWeight);
  const stored = usePlanner(select.storedPlan);
  const current = usePlanner(select.currentPlan);
  const showTab = useShowTab();
  const heading =
    missing > 0
      ? translate('Вес ещё нужно уточнить')
      : current
        ? translate('Геометрия рассчитана. Проверьте условия перевозки.')
        : stored
          ? translate(RESULT_TEXTS.stale)
          : translate(RESULT_TEXTS.missing);
  return (
    <aside className="planner-note" data-testid="planning-note" data-tone={missing > 0 ? 'warning' : 'plain'}>
      <strong>{heading}</strong>
      <p>
        {missing > 0
          ? translate(RESULT_TEXTS.withoutWeight, { p0: missing })
          : translate('Перед фактической погрузкой проверьте допустимую нагрузку на упаковку и крепление.')}
      </p>
      <button
        type="button"
        className="planner-button"
        onClick={() => {
          showTab('checks');
          scrollToCargoCard();
        }}
      >
        {translate('Посмотреть проверку')}
      </button>
    </aside>
  );
}
