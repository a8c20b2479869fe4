// The short result of the simple mode: where the plan stands, its facts, the
// warnings and the way to the detailed checks. The export buttons are laid in
// by the exports menu.
import { CircleAlert, TriangleAlert } from 'lucide-react';
import type { ReactNode } from 'react';
import type { EngineMessage, Equipment, Plan, Project } from '../../engine';
import { msg, translate, useLocale } from '../../i18n';
import { useMeasurements } from '../../units';
import { cargoTotals } from '../state';
import { totalWeight, type PlanState } from '../page';
import { fillOf, statusText, transportNames, type ResultText } from './result';

export interface SimpleResultProps {
  readonly project: Project;
  readonly plan: Plan | undefined;
  readonly state: PlanState;
  readonly warnings: readonly ResultText[];
  readonly issues: readonly EngineMessage[];
  readonly presets: readonly Pick<Equipment, 'preset' | 'name'>[];
  readonly exporting: boolean;
  readonly onChecks: () => void;
  /** The export buttons and the document settings. */
  readonly exports?: ReactNode;
}

const TOTAL_WEIGHT = msg('Общий вес {p0} кг');

export function SimpleResult({ project, plan, state, warnings, issues, presets, exporting, onChecks, exports }: SimpleResultProps) {
  const m = useMeasurements();
  const locale = useLocale();
  const status = statusText(state, project, plan);
  const totals = cargoTotals(project.cargo);
  const unplaced = plan?.unplaced.length ?? 0;
  const percent = new Intl.NumberFormat(locale, { maximumFractionDigits: 1 });
  return (
    <section className="simple-result planner-card" data-testid="simple-result" data-state={state} aria-busy={state === 'calculating' || exporting}>
      <p className="simple-result__status" role="status" data-testid="simple-status">
        {state === 'calculating' ? <span className="planner-spinner" aria-hidden="true" /> : null}
        {state === 'current' && unplaced > 0 ? <TriangleAlert size={16} aria-hidden="true" /> : null}
        {translate(status.key, status.params)}
      </p>
      {state === 'current' && plan ? (
        <dl className="simple-result__facts" data-testid="simple-facts">
          {unplaced > 0 ? (
            <div>
              <dt>{translate('Не размещено')}</dt>
              <dd>{unplaced}</dd>
            </div>
          ) : null}
          <div>
            <dt>{translate('Транспорт')}</dt>
            <dd>{transportNames(project, presets)}</dd>
          </div>
          <div>
            <dt>{translate('Вес груза')}</dt>
            <dd>
              {totals.unitsWithoutWeight > 0
                ? translate('Вес не указан: {p0} мест', { p0: totals.unitsWithoutWeight })
                : m.text(TOTAL_WEIGHT, { p0: m.n(totalWeight(project), 'mass', 1) })}
            </dd>
          </div>
          <div>
            <dt>{translate('Заполнение объёма')}</dt>
            <dd>{percent.format(fillOf(project, plan))} %</dd>
          </div>
        </dl>
      ) : null}
      {warnings.length > 0 ? (
        <ul className="simple-result__warnings" data-testid="simple-warnings">
          {warnings.map((warning, index) => (
            <li key={index}>
              <CircleAlert size={14} aria-hidden="true" />
              {translate(warning.key, warning.params)}
            </li>
          ))}
        </ul>
      ) : null}
      {issues.length > 0 ? (
        <details className="simple-result__issues">
          <summary>
            {translate('Требует внимания ·')} {issues.length}
          </summary>
          <ul>
            {issues.map((issue, index) => (
              <li key={index}>{translate(issue.key, issue.params)}</li>
            ))}
          </ul>
        </details>
      ) : null}
      <p className="simple-result__disclaimer">
        {translate('Это инструмент планирования. Проверка крепления, фактической массы, VGM и допуска к перевозке выполняется отдельно.')}
      </p>
      <button type="button" className="planner-button" data-testid="show-checks" onClick={onChecks}>
        {translate('Показать подробные проверки')}
      </button>
      {exports}
    </section>
  );
}
