// Which experience the page shows (simple or full, or the start screen), the
// guide, and the projects whose equipment tab was seen.
export type PlannerExperience = 'simple' | 'full';

/** The experience the planner shows, resolved from the session, the preference and the mirror. */
export interface ResolvedExperience {
  readonly experience: PlannerExperience;
  /** A new workspace: the start screen is shown instead of the page. */
  readonly firstRun: boolean;
  /** Resolved from a workspace the session has read (or knows to be absent). */
  readonly settled: boolean;
}

/** Until the session reports its state the planner is shown in full. */
export const UNSETTLED_EXPERIENCE: ResolvedExperience = Object.freeze({ experience: 'full', firstRun: false, settled: false });

export interface ExperienceData {
  readonly plannerExperience: PlannerExperience | undefined;
  /** What the page shows now; every presentation reads this, never the bare preference. */
  readonly experience: ResolvedExperience;
  readonly guideHidden: boolean;
  /** Projects whose equipment tab was opened in this session. */
  readonly equipmentSeen: ReadonlySet<string>;
}

export function initialExperience(plannerExperience: PlannerExperience | undefined): ExperienceData {
  return { plannerExperience, experience: UNSETTLED_EXPERIENCE, guideHidden: false, equipmentSeen: new Set() };
}
