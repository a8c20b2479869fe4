// The review of an improvement search: the candidates beside the current
// plan, with their quality figures and a preview. Applying one stores it as
// one history step; keeping the current plan drops the result.
import { useState } from 'react';
import { type LayoutAlternatives, type Plan, type Project } from '../../engine';
import { msg, translate, useLocale } from '../../i18n';
import { Modal } from '../../shell';
import { useMeasurements } from '../../units';
import { usePlanner, usePlannerContext } from '../context';
import type { PlanningRuns } from '../runs';
import { vehiclePlacements } from '../state';
import { LayoutPreview } from './LayoutPreview';
import { QualityMetrics } from './QualityMetrics';

const TEXTS = {
  title: msg('Улучшить текущую раскладку'),
  summary: msg('Проверено вариантов: {p0} · {p1} с. Текущий план сохранён. История обновится только после применения кандидата.'),
  now: msg('Сейчас'),
  proposed: msg('Предлагается'),
  heights: msg('Высота центра тяжести груза по контейнерам · сейчас → предложение'),
  height: msg('Контейнер {p0}: {p1} → {p2}'),
  unknown: msg('Неизвестно'),
  above: msg('· выше'),
  feed: msg('В этом варианте прямая подача пока не подтверждена для {p0} мест. Проверьте способ загрузки перед выбором.'),
  note: msg(
    'Показаны разные улучшенные варианты. Если стратегии находят одну раскладку, она показывается один раз. Центр тяжести здесь относится ко всем размещённым грузам; каждый контейнер проверяется отдельно.',
  ),
  none: msg('За отведённое время не найдено улучшения выбранных показателей. Текущая раскладка сохранена; это не доказательство её оптимальности.'),
  keep: msg('Оставить текущую'),
  apply: msg('Применить улучшение'),
};

const titleOf = (title: LayoutAlternatives['candidates'][number]['title']) => translate(typeof title === 'string' ? title : title.key, typeof title === 'string' ? undefined : title.params);

export function LayoutReview({ runs, blocked }: { runs: PlanningRuns; blocked: boolean }) {
  const { select } = usePlannerContext();
  const pending = usePlanner((s) => s.run.pendingImprovement);
  const project = usePlanner(select.activeProject);
  const plan = usePlanner(select.storedPlan);
  if (!pending) return null;
  // A new result starts a new review with its first candidate chosen.
  return <Review key={pending.result.fingerprint + pending.result.attempts} runs={runs} blocked={blocked} result={pending.result} project={project} plan={plan} />;
}

function Review({ runs, blocked, result, project, plan }: { runs: PlanningRuns; blocked: boolean; result: LayoutAlternatives; project: Project; plan: Plan | undefined }) {
  const { store, engine } = usePlannerContext();
  const locale = useLocale();
  const measures = useMeasurements(project.unitSystem);
  const commitRunning = usePlanner((s) => s.commitRunning);
  const [chosen, setChosen] = useState(0);
  const candidate = result.candidates[Math.min(chosen, result.candidates.length - 1)];
  const discard = () => store.getState().patchRun({ pendingImprovement: null });
  const seconds = new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(result.duration / 1000);
  const heightOf = (of: Plan | undefined, index: number) => (of ? (engine.containerStatistics(project, vehiclePlacements(of, index), index).center?.z ?? null) : null);
  const heightText = (value: number | null) => (value === null ? translate(TEXTS.unknown) : `${measures.n(value)} ${measures.u()}`);
  return (
    <Modal title={translate(TEXTS.title)} onClose={discard} wide>
      <div className="plan-review" data-testid="layout-review">
        <p>{translate(TEXTS.summary, { p0: result.attempts, p1: seconds })}</p>
        {candidate ? (
          <>
            <div className="plan-review__candidates" role="group">
              {result.candidates.map((entry, index) => (
                <button
                  key={entry.id}
                  type="button"
                  className="planner-button"
                  aria-pressed={entry === candidate}
                  data-testid="review-candidate"
                  onClick={() => setChosen(index)}
                >
                  {titleOf(entry.title)}
                </button>
              ))}
            </div>
            <div className="plan-review__compare">
              <section>
                <h4>{translate(TEXTS.now)}</h4>
                <QualityMetrics quality={result.baseline} unitSystem={measures.system} />
              </section>
              <section>
                <h4>{translate(TEXTS.proposed)}</h4>
                <QualityMetrics quality={candidate.quality} unitSystem={measures.system} />
              </section>
            </div>
            <h4>{translate(TEXTS.heights)}</h4>
            <ul className="plan-review__heights">
              {Array.from({ length: project.equipment.count }, (_, index) => {
                const now = heightOf(plan, index);
                const next = heightOf(candidate.plan, index);
                const higher = now !== null && next !== null && next - now > 0.001;
                return (
                  <li key={index}>
                    {translate(TEXTS.height, { p0: index + 1, p1: heightText(now), p2: heightText(next) })}
                    {higher ? ` ${translate(TEXTS.above)}` : ''}
                  </li>
                );
              })}
            </ul>
            {candidate.quality.loadingBlocked > result.baseline.loadingBlocked ? (
              <p className="plan-warning">{translate(TEXTS.feed, { p0: candidate.quality.loadingBlocked - result.baseline.loadingBlocked })}</p>
            ) : null}
            <LayoutPreview key={candidate.id} project={project} plan={candidate.plan} unitSystem={measures.system} />
            <p className="plan-note">{translate(TEXTS.note)}</p>
          </>
        ) : (
          <p>{translate(TEXTS.none)}</p>
        )}
        <div className="plan-dialog__actions">
          <button type="button" className="planner-button" data-testid="review-keep" onClick={discard}>
            {translate(TEXTS.keep)}
          </button>
          {candidate ? (
            <button
              type="button"
              className="planner-button plan-primary"
              data-testid="review-apply"
              disabled={blocked || commitRunning}
              onClick={() => void runs.acceptImprovement(candidate)}
            >
              {translate(TEXTS.apply)}
            </button>
          ) : null}
        </div>
      </div>
    </Modal>
  );
}
