// What the stored AI forms and the workspace snapshot ask of the planning
// engine; the engine facade (PlanningEngine) is one.
import type { LayoutQuality, Plan, Project } from '../engine';

export interface PlanningChecks {
  /** Validation messages; empty for a valid project. */
  validateProject(project: Project): readonly string[];
  /** Whether the plan belongs to the project and passes every check. */
  verifyPlan(project: Project, plan: Plan): boolean;
  /** The canonical fingerprint text of the project's planning inputs. */
  planFingerprint(project: Project): string;
  layoutQuality(project: Project, plan: Plan): LayoutQuality;
  /** The transport catalogue's preset ids (a reply's "container" action names one). */
  transportPresetIds(): readonly string[];
}

/** A project, with a plan for it or none, whose checks are asked together. */
export interface CheckSubject {
  readonly project: Project;
  readonly plan?: Plan | undefined;
}

/**
 * Works out the subjects' checks elsewhere (off the page's thread) and leaves
 * the answers where the page's PlanningChecks find them, so that asking them
 * there is free; what it could not work out is simply asked there. Never rejects.
 */
export type ChecksAhead = (subjects: readonly CheckSubject[]) => Promise<void>;
