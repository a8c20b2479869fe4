// Which presentation the planner shows. The preference lives in the
// workspace snapshot, which may not have been read yet (a password awaited,
// a recovery still loading): a copy in the browser's storage bridges that
// moment, so a user of the simple mode does not see the full page flash by.
import type { SessionBootstrap } from '../../workspace';
import type { PlannerExperience, ResolvedExperience } from '../state';

export const EXPERIENCE_MIRROR_KEY = 'quillabrandt.planner-experience.v1';

type MirrorStorage = Pick<Storage, 'getItem' | 'setItem'>;

const FULL_SETTLED: ResolvedExperience = Object.freeze({ experience: 'full', firstRun: false, settled: true });
const SIMPLE_SETTLED: ResolvedExperience = Object.freeze({ experience: 'simple', firstRun: false, settled: true });
const SIMPLE_FIRST_RUN: ResolvedExperience = Object.freeze({ experience: 'simple', firstRun: true, settled: true });
const FULL_WAITING: ResolvedExperience = Object.freeze({ experience: 'full', firstRun: false, settled: false });
const SIMPLE_WAITING: ResolvedExperience = Object.freeze({ experience: 'simple', firstRun: false, settled: false });

/**
 * The experience for the session's bootstrap state. An existing workspace
 * decides by its preference; a new one starts simple unless the user chose
 * full; while the workspace is still unread the mirror stands in.
 */
export function resolvePlannerExperience(
  bootstrap: SessionBootstrap | undefined,
  preference: PlannerExperience | undefined,
  mirror: PlannerExperience | undefined,
): ResolvedExperience {
  switch (bootstrap) {
    case 'existing':
      return preference === 'simple' ? SIMPLE_SETTLED : FULL_SETTLED;
    case 'absent':
      return preference === 'full' ? FULL_SETTLED : SIMPLE_FIRST_RUN;
    case 'pending':
    case 'unlock':
    case 'error':
      return mirror === 'simple' ? SIMPLE_WAITING : FULL_WAITING;
    default:
      return FULL_WAITING;
  }
}

function asExperience(value: unknown): PlannerExperience | undefined {
  return value === 'simple' || value === 'full' ? value : undefined;
}

/**
 * The mirror: read once when the planner starts, written while an existing
 * workspace is shown and its experience differs from the stored copy. A
 * storage that fails counts as holding nothing and takes no writes.
 */
export class ExperienceMirror {
  private stored: PlannerExperience | undefined;

  constructor(private readonly storage: MirrorStorage | null) {
    try {
      this.stored = asExperience(storage?.getItem(EXPERIENCE_MIRROR_KEY));
    } catch {
      this.stored = undefined;
    }
  }

  /** The value read at start, or the last one written. */
  get value(): PlannerExperience | undefined {
    return this.stored;
  }

  /** Keeps the copy in step with what an existing workspace shows. */
  sync(bootstrap: SessionBootstrap | undefined, experience: PlannerExperience): void {
    if (bootstrap !== 'existing' || this.stored === experience) return;
    try {
      this.storage?.setItem(EXPERIENCE_MIRROR_KEY, experience);
      this.stored = experience;
    } catch {
      // The copy only shortens a wait; the workspace keeps the preference itself.
    }
  }
}

/** Two resolutions that show the same thing. */
export function sameExperience(a: ResolvedExperience, b: ResolvedExperience): boolean {
  return a.experience === b.experience && a.firstRun === b.firstRun && a.settled === b.settled;
}
