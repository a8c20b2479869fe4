// The automatic first calculation of the full mode: once the session is
// ready, a project with cargo and no stored plan is calculated a moment
// later, unless anything changed meanwhile. Each restored workspace records
// the experience that decides for its epoch.
import { activeProjectOf, type PlannerExperience, type PlannerStore } from '../state';
import type { PlanningRuns } from './runs';

export const FIRST_CALCULATION_DELAY_MS = 350;

export interface FirstCalculationPorts {
  readonly store: PlannerStore;
  readonly runs: Pick<PlanningRuns, 'calculateLayout' | 'cancel'>;
  /** The experience the planner shows now. */
  readonly experience: () => PlannerExperience;
}

export class FirstCalculation {
  private readonly decisions = new Map<number, PlannerExperience>();
  private timer: ReturnType<typeof setTimeout> | undefined;
  private ready = false;

  constructor(private readonly ports: FirstCalculationPorts) {}

  /** At a restore: the experience resolved for the restored workspace decides for its epoch. */
  record(epoch: number, experience: PlannerExperience): void {
    this.decisions.set(epoch, experience);
  }

  /** The session's ready state; the root passes it whenever it may have changed. */
  setReady(ready: boolean): void {
    if (ready === this.ready) return;
    this.ready = ready;
    this.clearTimer();
    if (ready) this.schedule();
    else this.ports.runs.cancel();
  }

  /** The root unmounts. */
  dispose(): void {
    this.clearTimer();
  }

  private clearTimer(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
  }

  private schedule(): void {
    const { store, experience } = this.ports;
    const state = store.getState();
    const { epoch } = state;
    const decision = this.decisions.get(epoch) ?? experience();
    const project = activeProjectOf(state.workspace);
    if (decision !== 'full' || project.cargo.length === 0 || state.workspace.plans[project.id] !== undefined) return;
    this.timer = setTimeout(() => {
      this.timer = undefined;
      const now = store.getState();
      const unchanged =
        this.ready &&
        now.epoch === epoch &&
        experience() === 'full' &&
        activeProjectOf(now.workspace) === project &&
        now.workspace.plans[project.id] === undefined &&
        now.fleetSnapshot === null;
      if (unchanged) this.ports.runs.calculateLayout(project);
    }, FIRST_CALCULATION_DELAY_MS);
  }
}
