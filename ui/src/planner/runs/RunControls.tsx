// The controls of the engine runs: the calculate button of the heading line
// and, in the toolbar row, the improvement search with its progress and stop.
import { Calculator, CircleStop, RefreshCw, Sparkles, X } from 'lucide-react';
import { translate } from '../../i18n';
import { usePlanner, usePlannerContext } from '../context';
import { RUN_LABELS } from './messages';
import type { PlanningRuns } from './runs';
import './runs.css';

export interface RunControlProps {
  readonly runs: PlanningRuns;
  /** Editing is blocked: an update is applied or the session is not edit-ready. */
  readonly blocked: boolean;
}

/**
 * "Recalculate" or "Calculate loading"; while a calculation runs, "Undo",
 * which stops it without a toast, and the layouts its completion has tried.
 */
export function CalculateButton({ runs, blocked }: RunControlProps) {
  const { select } = usePlannerContext();
  const calculating = usePlanner((state) => state.run.calculating);
  const searching = usePlanner((state) => state.run.improving || state.run.axleSearching);
  const attempts = usePlanner((state) => state.run.attempts);
  const hasPlan = usePlanner((state) => select.currentPlan(state) !== undefined);
  const units = usePlanner((state) => select.totals(state).units);
  const invalid = usePlanner((state) => select.validationMessages(state).length > 0);
  const disabled = !calculating && (blocked || units === 0 || invalid);
  const label = calculating ? RUN_LABELS.cancel : hasPlan ? RUN_LABELS.recalculate : RUN_LABELS.calculate;
  const Icon = calculating ? X : hasPlan ? RefreshCw : Calculator;
  return (
    <>
      <button
        type="button"
        className="planner-button planner-run-button"
        data-testid="calculate"
        data-state={calculating ? 'running' : 'idle'}
        disabled={disabled}
        onClick={() => runs.calculateButton()}
      >
        <Icon size={16} aria-hidden="true" />
        {translate(label)}
      </button>
      {calculating && !searching && attempts > 0 ? (
        <span className="planner-run-progress" role="status" data-testid="calculate-progress">
          <span className="planner-spinner" aria-hidden="true" />
          {translate(RUN_LABELS.attempts, { p0: attempts })}
        </span>
      ) : null}
    </>
  );
}

/** "Improve layout", and while a search runs the attempts checked with "Stop search". */
export function SearchControls({ runs, blocked }: RunControlProps) {
  const { select } = usePlannerContext();
  const calculating = usePlanner((state) => state.run.calculating);
  const searching = usePlanner((state) => state.run.improving || state.run.axleSearching);
  const attempts = usePlanner((state) => state.run.attempts);
  const hasPlan = usePlanner((state) => select.currentPlan(state) !== undefined);
  const simple = usePlanner((state) => state.experience.experience === 'simple');
  return (
    <>
      <button
        type="button"
        className="planner-button planner-run-button"
        data-testid="improve"
        disabled={blocked || !hasPlan || calculating}
        onClick={() => runs.searchImprovements()}
      >
        <Sparkles size={16} aria-hidden="true" />
        {translate(simple ? RUN_LABELS.improveTighter : RUN_LABELS.improve)}
      </button>
      {searching ? (
        <span className="planner-run-progress" role="status" data-testid="search-progress">
          <span className="planner-spinner" aria-hidden="true" />
          {translate(RUN_LABELS.attempts, { p0: attempts })}
          <button type="button" className="planner-button planner-run-button" data-testid="stop-search" onClick={() => runs.stopSearch()}>
            <CircleStop size={16} aria-hidden="true" />
            {translate(RUN_LABELS.stopSearch)}
          </button>
        </span>
      ) : null}
    </>
  );
}
