// The search snapshot: what the workspace was when a search result was taken
// for review (or a fleet search started). A candidate is accepted only while
// the snapshot still describes the workspace: same epoch, same project and
// inputs, the very same stored plan object and the same history position.
import type { Plan, PlanningEngine } from '../../engine';
import { activeProjectOf } from './selectors';
import type { PlannerData } from './store';

export interface SearchSnapshot {
  readonly projectId: string;
  readonly fingerprint: string;
  /** Compared by identity: any commit in between replaces the object. */
  readonly plan: Plan | undefined;
  /** The project's history `currentId`. */
  readonly version: string | undefined;
  readonly epoch: number;
}

type SnapshotState = Pick<PlannerData, 'workspace' | 'epoch'>;

/** The project's history position: its current entry's id. */
export function historyVersion(state: Pick<PlannerData, 'workspace'>, projectId: string): string | undefined {
  return state.workspace.histories?.[projectId]?.currentId;
}

/** A snapshot of the active project as the state holds it now. */
export function takeSearchSnapshot(engine: Pick<PlanningEngine, 'planFingerprint'>, state: SnapshotState): SearchSnapshot {
  const project = activeProjectOf(state.workspace);
  return {
    projectId: project.id,
    fingerprint: engine.planFingerprint(project),
    plan: state.workspace.plans[project.id],
    version: historyVersion(state, project.id),
    epoch: state.epoch,
  };
}

/** Whether `snapshot` still describes the active project of `state`. */
export function isSearchSnapshotValid(
  engine: Pick<PlanningEngine, 'planFingerprint'>,
  state: SnapshotState,
  snapshot: SearchSnapshot | null | undefined,
): snapshot is SearchSnapshot {
  if (snapshot == null || snapshot.epoch !== state.epoch) return false;
  const project = activeProjectOf(state.workspace);
  return (
    project.id === snapshot.projectId &&
    state.workspace.plans[project.id] === snapshot.plan &&
    historyVersion(state, project.id) === snapshot.version &&
    engine.planFingerprint(project) === snapshot.fingerprint
  );
}
