// The axle optimisation review: the outcome of an axle balancing search
// beside the current axle loads, with the choice to apply the proposed plan
// or keep the current one.
import type { AxleCandidate, AxleOptimization, Project } from '../../engine';
import { translate } from '../../i18n';
import { Modal } from '../../shell';
import { usePlanner } from '../context';
import type { PlanningRuns } from '../runs';
import { AxleLoadTable } from './AxleLoads';
import { engineText, useNumberText } from './format';
import { COMMON, REVIEW } from './texts';
import { useCheckViews } from './views';

export interface AxleReviewProps {
  readonly project: Project;
  readonly optimization: AxleOptimization;
  /** Editing is blocked (a save in progress): the comparison stays, applying waits. */
  readonly disabled: boolean;
  readonly onApply: (candidate: AxleCandidate) => void;
  readonly onClose: () => void;
}

export function AxleReview({ project, optimization, disabled, onApply, onClose }: AxleReviewProps) {
  const { LayoutPreview } = useCheckViews();
  const number = useNumberText();
  const candidate = optimization.candidates[0];
  return (
    <Modal title={translate(REVIEW.title)} wide onClose={onClose}>
      <div className="checks-review" data-testid="axle-review">
        <p>
          {translate(REVIEW.attempts, { p0: optimization.attempts })} · {translate(REVIEW.seconds, { p0: number(optimization.duration / 1000, 1) })}
        </p>
        <p className="checks-note">{translate(REVIEW.unchanged)}</p>
        {candidate ? (
          <>
            {optimization.baseline.map((baseline, index) => {
              if (baseline.status === 'not-configured') return null;
              const proposed = candidate.axles[index];
              return (
                <section key={index} className="checks-review__vehicle" data-testid="axle-review-vehicle" data-vehicle={index + 1}>
                  <h4>{translate(COMMON.vehicle, { p0: index + 1 })}</h4>
                  <div className="checks-review__columns">
                    <div>
                      <h5>{translate(REVIEW.now)}</h5>
                      <AxleLoadTable result={baseline} unitSystem={project.unitSystem} />
                    </div>
                    <div>
                      <h5>{translate(REVIEW.proposed)}</h5>
                      {proposed ? <AxleLoadTable result={proposed} unitSystem={project.unitSystem} /> : null}
                    </div>
                  </div>
                </section>
              );
            })}
            {LayoutPreview ? <LayoutPreview project={project} plan={candidate.plan} /> : null}
            <p className="checks-note">{translate(REVIEW.shift)}</p>
          </>
        ) : (
          <p className="checks-status" role="status">
            {optimization.reason ? engineText(optimization.reason) : translate(REVIEW.none)}
          </p>
        )}
        <p className="checks-note">{translate(REVIEW.estimate)}</p>
        <div className="checks-editor__actions">
          <button type="button" className="planner-button" data-testid="axle-review-keep" onClick={onClose}>
            {translate(REVIEW.keep)}
          </button>
          {candidate ? (
            <button type="button" className="planner-button" data-testid="axle-review-apply" disabled={disabled} onClick={() => onApply(candidate)}>
              {translate(REVIEW.apply)}
            </button>
          ) : null}
        </div>
      </div>
    </Modal>
  );
}

/** The review while the planning runs hold a pending axle result; keeping the plan discards it. */
export function AxleReviewHost({ runs, blocked }: { runs: PlanningRuns; blocked: boolean }) {
  const pending = usePlanner((s) => s.run.pendingAxle);
  const project = usePlanner((s) => s.workspace.projects.find((candidate) => candidate.id === pending?.snapshot.projectId));
  const discard = usePlanner((s) => s.patchRun);
  if (!pending || !project) return null;
  return (
    <AxleReview
      project={project}
      optimization={pending.result}
      disabled={blocked}
      onApply={(candidate) => void runs.acceptAxleBalancing(candidate)}
      onClose={() => discard({ pendingAxle: null })}
    />
  );
}
