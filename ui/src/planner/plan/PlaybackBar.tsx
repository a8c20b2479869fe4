// The loading-order line: counter, play and pause, previous and next, the
// step range, "All", and what was placed at the shown step.
import { translate, useLocale } from '../../i18n';
import { usePlanner, usePlannerContext } from '../context';
import { nextStep, playbackGroupSize, previousStep, setStep, showAllSteps, togglePlayback, type PlaybackPorts } from './playback';
import { PLAYBACK_TEXTS } from './texts';

export function PlaybackBar({ ports }: { ports: PlaybackPorts }) {
  const { select } = usePlannerContext();
  useLocale();
  const plan = usePlanner(select.currentPlan);
  const placements = usePlanner(select.shownPlacements);
  const cargo = usePlanner((s) => select.activeProject(s).cargo);
  const step = usePlanner((s) => s.visibleStep);
  const playing = usePlanner((s) => s.playing);
  const n = placements.length;
  const group = playbackGroupSize(n);
  const shownStep = Math.min(step, n);
  const atStep = Number.isFinite(step) && step > 0 ? placements.find((p) => p.step === step) : undefined;
  const rowName = atStep ? (cargo.find((row) => row.id === atStep.cargoId)?.name ?? atStep.cargoId) : '';
  return (
    <section className="plan-playback" aria-label={translate(PLAYBACK_TEXTS.heading)} data-testid="playback">
      <div className="plan-playback__line">
        <strong>{translate(PLAYBACK_TEXTS.heading)}</strong>
        <span data-testid="playback-counter">
          {plan ? translate(PLAYBACK_TEXTS.counter, { p0: shownStep, p1: n }) : translate(PLAYBACK_TEXTS.afterCalculation)}
        </span>
        {group > 1 ? <span data-testid="playback-groups">{translate(PLAYBACK_TEXTS.groups, { p0: group })}</span> : null}
      </div>
      <div className="plan-playback__controls">
        <button type="button" className="planner-button" data-testid="play" disabled={!plan || n === 0} onClick={() => togglePlayback(ports)}>
          {translate(playing ? PLAYBACK_TEXTS.pause : PLAYBACK_TEXTS.play)}
        </button>
        <button type="button" className="planner-button" data-testid="step-previous" disabled={shownStep <= 0} onClick={() => previousStep(ports)}>
          {translate(PLAYBACK_TEXTS.previous)}
        </button>
        <button type="button" className="planner-button" data-testid="step-next" disabled={shownStep >= n} onClick={() => nextStep(ports)}>
          {translate(PLAYBACK_TEXTS.next)}
        </button>
        <input
          type="range"
          aria-label={translate(PLAYBACK_TEXTS.step)}
          min={0}
          max={n === 0 ? 1 : n}
          value={shownStep}
          disabled={!plan}
          onChange={(event) => setStep(ports, Number(event.target.value))}
        />
        <button type="button" className="planner-button" aria-pressed={step === Infinity} onClick={() => showAllSteps(ports)}>
          {translate(PLAYBACK_TEXTS.all)}
        </button>
      </div>
      {atStep ? (
        <p className="plan-playback__step" data-testid="playback-step">
          #{step} {rowName} {translate(atStep.z === 0 ? PLAYBACK_TEXTS.onFloor : PLAYBACK_TEXTS.onSupport)}
        </p>
      ) : null}
    </section>
  );
}
