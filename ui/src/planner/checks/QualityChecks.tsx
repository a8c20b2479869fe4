// The layout quality card: the quality figures of the plan, the issues that
// need attention and the assumptions the figures rest on.
import type { Plan, PlanningEngine, Project } from '../../engine';
import { translate } from '../../i18n';
import { engineText } from './format';
import { QUALITY } from './texts';
import { useCheckViews } from './views';

export interface QualityChecksProps {
  readonly engine: Pick<PlanningEngine, 'layoutQuality'>;
  readonly project: Project;
  /** The current plan. */
  readonly plan: Plan;
}

export function QualityChecks({ engine, project, plan }: QualityChecksProps) {
  const { QualityMetrics } = useCheckViews();
  const quality = engine.layoutQuality(project, plan);
  return (
    <section className="checks-panel" data-testid="quality-checks">
      <h4>{translate(QUALITY.heading)}</h4>
      {QualityMetrics ? <QualityMetrics quality={quality} unitSystem={project.unitSystem} /> : null}
      {quality.issues.length > 0 ? (
        <details className="checks-details" data-testid="quality-issues">
          <summary>
            {translate(QUALITY.issues)} {quality.issues.length}
          </summary>
          <ul>
            {quality.issues.map((issue, index) => (
              <li key={index} data-code={issue.code}>
                {engineText(issue.detail)}
              </li>
            ))}
          </ul>
        </details>
      ) : null}
      <details className="checks-details">
        <summary>{translate(QUALITY.assumptions)}</summary>
        <ul>
          {quality.assumptions.map((assumption, index) => (
            <li key={index}>{engineText(assumption)}</li>
          ))}
        </ul>
      </details>
    </section>
  );
}
