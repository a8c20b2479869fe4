// The "Verification" tab: what the engine verified of the current plan and
// what remains open, in a fixed order: the summary rows, the panels of the
// shown vehicle, the strength row, the units left out and the closing note.
import { startTransition, useEffect, useState } from 'react';
import { SEARCH_OPERATIONS } from '../../engine';
import { translate } from '../../i18n';
import { usePlanner, usePlannerContext } from '../context';
import type { PlanningRuns } from '../runs';
import type { WritePorts } from '../state';
import { AxleLoadsPanel } from './AxleLoads';
import { ContainerBalancePanel } from './ContainerBalancePanel';
import { CheckMark } from './format';
import { QualityChecks } from './QualityChecks';
import { editStateKey, saveSecuringCases, saveUnitCodes, type RenderedOn } from './save';
import { SecuringCasesPanel } from './SecuringCasesPanel';
import { checksNeedAttention, summaryRows, unplacedRows } from './summary';
import { TAB } from './texts';
import { UnitIdentifiersPanel } from './UnitIdentifiersPanel';
import './checks.css';

export interface ChecksTabProps {
  readonly runs: PlanningRuns;
  readonly ports: WritePorts;
  /** Editing is blocked: an update is applied or the session is not edit-ready. */
  readonly blocked: boolean;
  /**
   * Opening shows the panels one per task, so that no single task of the
   * interface thread computes them all (default true; a server render, which
   * has no later tasks, passes false).
   */
  readonly progressive?: boolean | undefined;
}

const PANELS = 5;

/** How many panels are shown: one more after each commit until all are. */
function useRevealed(progressive: boolean): number {
  const [shown, setShown] = useState(progressive ? 0 : PANELS);
  useEffect(() => {
    if (shown >= PANELS) return;
    const timer = setTimeout(() => startTransition(() => setShown((count) => count + 1)), 0);
    return () => clearTimeout(timer);
  }, [shown]);
  return shown;
}

export function ChecksTab({ runs, ports, blocked, progressive = true }: ChecksTabProps) {
  const revealed = useRevealed(progressive);
  const { store, select, engine } = usePlannerContext();
  const project = usePlanner(select.activeProject);
  const plan = usePlanner(select.currentPlan);
  const stored = usePlanner(select.storedPlan);
  const epoch = usePlanner((s) => s.epoch);
  const selectedUnitId = usePlanner((s) => s.selectedUnitId);
  const totals = usePlanner(select.totals);
  const vehicle = usePlanner((s) => s.containerIndex);
  const calculating = usePlanner((s) => s.run.calculating);
  const axleSearching = usePlanner((s) => s.run.axleSearching);
  const unplaced = unplacedRows(project, plan);
  const unplacedCount = plan?.unplaced.length ?? 0;
  const stateKey = editStateKey(engine, project, stored);
  const rendered: RenderedOn = { epoch, projectId: project.id };
  const editDisabled = blocked || calculating;
  return (
    <div className="checks-tab" data-testid="checks-tab">
      <header className="checks-tab__intro">
        <h3>{translate(TAB.heading)}</h3>
        <p>{translate(TAB.intro)}</p>
      </header>
      <ul className="checks-summary">
        {summaryRows(plan, totals).map((row) => (
          <li key={row.key} className="checks-summary__row" data-testid={`check-${row.key}`} data-satisfied={row.satisfied}>
            <CheckMark satisfied={row.satisfied} />
            <div>
              <strong>{translate(row.title)}</strong>
              <p>{translate(row.text, row.params)}</p>
            </div>
          </li>
        ))}
      </ul>
      {plan && revealed > 0 ? <QualityChecks engine={engine} project={project} plan={plan} /> : null}
      {revealed > 1 ? <ContainerBalancePanel engine={engine} project={project} plan={plan} vehicleIndex={vehicle} /> : null}
      {revealed > 2 ? (
      <SecuringCasesPanel
        key={`securing:${project.id}`}
        engine={engine}
        project={project}
        plan={stored}
        vehicleIndex={vehicle}
        selectedUnitId={selectedUnitId}
        stateKey={stateKey}
        disabled={editDisabled}
        onSave={(data, key) => saveSecuringCases(ports, rendered, data, key)}
      />
      ) : null}
      {revealed > 3 ? (
      <AxleLoadsPanel
        engine={engine}
        project={project}
        plan={plan}
        vehicleIndex={vehicle}
        canOptimize={engine.hasOperation(SEARCH_OPERATIONS.axles)}
        optimizing={axleSearching}
        disabled={editDisabled}
        onOptimize={() => runs.balanceAxles()}
      />
      ) : null}
      {revealed > 4 ? (
      <UnitIdentifiersPanel
        key={`codes:${project.id}`}
        engine={engine}
        project={project}
        plan={stored}
        vehicleIndex={vehicle}
        selectedUnitId={selectedUnitId}
        stateKey={stateKey}
        disabled={editDisabled || plan === undefined}
        onSave={(data, key) => saveUnitCodes(ports, rendered, data, key)}
      />
      ) : null}
      <ul className="checks-summary">
        <li className="checks-summary__row" data-testid="check-strength" data-satisfied="false">
          <CheckMark satisfied={false} />
          <div>
            <strong>{translate(TAB.strength)}</strong>
            <p>{translate(TAB.strengthText)}</p>
          </div>
        </li>
      </ul>
      {unplacedCount > 0 ? (
        <section className="checks-unplaced" data-testid="checks-unplaced">
          <h4>
            {translate(TAB.notPlaced)} {unplacedCount}
          </h4>
          {unplaced.map(({ row, reason, count }) => (
            <button key={row.id} type="button" className="checks-unplaced__row" onClick={() => store.getState().openModal({ type: 'cargo', cargo: row })}>
              <strong>{row.name}</strong>
              <span>{translate(reason)}</span>
              <span>
                {count} {translate(TAB.pieces)}
              </span>
            </button>
          ))}
        </section>
      ) : null}
      <p className="checks-note">{translate(TAB.closing)}</p>
    </div>
  );
}

/** The warning dot of the tab's button. */
export function ChecksTabMark() {
  const { select } = usePlannerContext();
  const attention = usePlanner((s) => checksNeedAttention(select.currentPlan(s), select.totals(s)));
  if (!attention) return null;
  return <span className="checks-dot" data-testid="checks-dot" role="img" aria-label={translate(TAB.attention)} />;
}
