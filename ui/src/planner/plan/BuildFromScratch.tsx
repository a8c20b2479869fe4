// "Build from scratch" in the toolbar row: clears the vehicles for a manual load.
import { translate, useLocale } from '../../i18n';
import { usePlanner, usePlannerContext } from '../context';
import type { PlanningRuns } from '../runs';
import { startEmptyBuild } from './flows';
import { CARD_TEXTS } from './texts';
import { usePlanFlows } from './VisualizationCard';

export function BuildFromScratchButton({ runs, blocked }: { runs: PlanningRuns; blocked: boolean }) {
  const { select } = usePlannerContext();
  useLocale();
  const flows = usePlanFlows(runs);
  const calculating = usePlanner((s) => s.run.calculating);
  const units = usePlanner((s) => select.totals(s).units);
  const invalid = usePlanner((s) => select.validationMessages(s).length > 0);
  return (
    <button
      type="button"
      className="planner-button planner-run-button"
      data-testid="build-from-scratch"
      disabled={blocked || calculating || units === 0 || invalid}
      onClick={() => void startEmptyBuild(flows)}
    >
      {translate(CARD_TEXTS.buildFromScratch)}
    </button>
  );
}
