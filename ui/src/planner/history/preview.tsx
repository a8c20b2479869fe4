// The version drawings the dialog shows until the plan views' own preview is
// plugged in: the first vehicle from above, and the check panels' quality card.
import type { ReactNode } from 'react';
import { containerAt, type Plan, type PlanningEngine, type Project } from '../../engine';
import { translate } from '../../i18n';
import { TopPlanView } from '../../scene';
import { QualityChecks } from '../checks';
import { vehiclePlacements } from '../state';
import { HISTORY_TEXTS } from './messages';

const noSelect = () => undefined;

export function topPlanPreview(project: Project, plan: Plan | undefined): ReactNode {
  if (plan === undefined) return <p className="history-dialog__note">{translate(HISTORY_TEXTS.originalData)}</p>;
  return (
    <TopPlanView
      equipment={containerAt(project, 0)}
      cargo={project.cargo}
      placements={vehiclePlacements(plan, 0)}
      selected={null}
      onSelect={noSelect}
      labels={false}
      unitSystem={project.unitSystem}
    />
  );
}

export const qualityCard =
  (engine: PlanningEngine) =>
  (project: Project, plan: Plan): ReactNode => <QualityChecks engine={engine} project={project} plan={plan} />;
