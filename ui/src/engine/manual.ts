// The manual edit model as the editor calls it: single-unit edits checked by
// the engine. The editor asks on every preview frame, so the project and plan
// it shows are loaded into an engine session once and each call sends only
// the unit and its change. The session belongs to the (project, plan) pair by
// object identity (records are immutable values: a committed edit is a new
// plan object, which opens a new session and closes the old one).
import type { PlanningEngine } from './facade';
import { PlanningRefusal, type EngineMessageEntry } from './messages';
import type {
  BoxChange,
  ManualBox,
  ManualBoxNumber,
  ManualEditResult,
  Placement,
  Plan,
  Project,
  UnitClearances,
} from './records';
import { engineJson, valueOf, type EngineAnswer } from './runtime';

interface EngineMessages {
  readonly messages: readonly EngineMessageEntry[];
  readonly text: string;
}

interface EngineEdit {
  readonly placement: Placement | null;
  readonly result: Plan | null;
  readonly error: EngineMessages | null;
  readonly valid: boolean;
  readonly changed: boolean;
}

interface Session {
  readonly project: Project;
  readonly plan: Plan;
  readonly handle: string;
}

const BOX_NUMBERS: readonly ManualBoxNumber[] = ['x', 'y', 'z', 'length', 'width', 'height'];
const BOX_TEXTS = ['cylinderAxis', 'orientationCode'] as const;

// The engine's answer for a handle it no longer holds (evicted by newer
// sessions, or never opened in this engine instance).
const UNKNOWN_SESSION = 'unknown manual edit session:';

/**
 * A change as it crosses. A number that is not finite would become null in
 * JSON by accident; here it becomes null on purpose, which the engine reads
 * as "not a number", so the edit is answered as an invalid position instead
 * of being refused. The caller's values are kept to be put back into the
 * wished placement of the answer.
 */
function wireChange(change: BoxChange): { wire: Record<string, unknown>; notFinite: Partial<Record<ManualBoxNumber, number>> } {
  const wire: Record<string, unknown> = Object.create(null) as Record<string, unknown>;
  const notFinite: Partial<Record<ManualBoxNumber, number>> = {};
  for (const key of BOX_NUMBERS) {
    if (!Object.hasOwn(change, key)) continue;
    const value: unknown = change[key];
    if (typeof value === 'number' && Number.isFinite(value)) {
      wire[key] = value;
    } else {
      wire[key] = null;
      notFinite[key] = typeof value === 'number' ? value : Number.NaN;
    }
  }
  for (const key of BOX_TEXTS) {
    if (Object.hasOwn(change, key) && change[key] !== undefined) wire[key] = change[key];
  }
  return { wire, notFinite };
}

function withCallerNumbers(placement: Placement | null, notFinite: Partial<Record<ManualBoxNumber, number>>): Placement | null {
  if (placement === null || Object.keys(notFinite).length === 0) return placement;
  return { ...placement, ...notFinite };
}

export class ManualEditor {
  private session: Session | undefined;

  constructor(readonly planning: PlanningEngine) {}

  // ---- without a session ------------------------------------------------------------

  /** The nearest multiple of `step` (1 unless finite and above 0), halves upwards, to six decimals, never -0. */
  roundToStep(value: number, step = 1): number {
    if (!Number.isFinite(value)) return value;
    const request = Number.isFinite(step) ? { value, step } : { value };
    return (this.run('manual.roundToStep', engineJson(request)) as { value: number }).value;
  }

  /** The empty plan of a manual load; throws PlanningRefusal for a project that does not validate or has pinned units. */
  startManualBuild(project: Project): Plan {
    const answer = this.run('manual.startManualBuild', `{"project":${this.planning.projectText(project)}}`) as {
      plan?: Plan;
      error?: EngineMessages;
    };
    if (answer.plan !== undefined) return answer.plan;
    throw new PlanningRefusal(this.texts(answer.error));
  }

  // ---- on the session of (project, plan) ------------------------------------------------

  /** Distances of `placement` to the walls, floor and roof of its vehicle's body. */
  unitClearances(project: Project, plan: Plan, placement: Placement): UnitClearances {
    return this.onSession(project, plan, 'manual.unitClearances', { placement }) as UnitClearances;
  }

  /** Why the editor may not work on this plan, as text; null when it may. */
  manualPlanIssue(project: Project, plan: Plan): string | null {
    const answer = this.onSession(project, plan, 'manual.manualPlanIssue', {}) as { issue: EngineMessages | null };
    return answer.issue === null ? null : this.joined(answer.issue);
  }

  /** The next unplaced unit of a row, as it would be placed in vehicle `vehicle`; null when there is none. */
  nextUnitDraft(project: Project, plan: Plan, cargoId: string, vehicle = 0, change: BoxChange = {}): Placement | null {
    const { wire, notFinite } = wireChange(change);
    const answer = this.onSession(project, plan, 'manual.nextUnitDraft', { cargoId, change: wire, vehicle }) as {
      placement: Placement | null;
    };
    return withCallerNumbers(answer.placement, notFinite);
  }

  moveUnit(project: Project, plan: Plan, unitId: string, change: BoxChange): ManualEditResult {
    const { wire, notFinite } = wireChange(change);
    return this.edit(this.onSession(project, plan, 'manual.moveUnit', { change: wire, unitId }), notFinite);
  }

  placeCargoUnit(project: Project, plan: Plan, cargoId: string, vehicle: number, change: BoxChange = {}): ManualEditResult {
    const { wire, notFinite } = wireChange(change);
    return this.edit(this.onSession(project, plan, 'manual.placeCargoUnit', { cargoId, change: wire, vehicle }), notFinite);
  }

  removeUnit(project: Project, plan: Plan, unitId: string): ManualEditResult {
    return this.edit(this.onSession(project, plan, 'manual.removeUnit', { unitId }), {});
  }

  /** The plan with the unit's box replaced and its vehicle's steps renumbered; throws PlanningRefusal why not. */
  applyManualMove(project: Project, plan: Plan, unitId: string, box: ManualBox): Plan {
    const answer = this.onSession(project, plan, 'manual.applyManualMove', { box: wireChange(box).wire, unitId }) as {
      plan?: Plan;
      error?: EngineMessages;
    };
    if (answer.plan !== undefined) return answer.plan;
    throw new PlanningRefusal(this.texts(answer.error));
  }

  /** Closes the open session (the editor was closed); the next call opens one again. */
  close(): void {
    const session = this.session;
    this.session = undefined;
    // An evicted handle answers closed: false, which is fine.
    if (session !== undefined) this.planning.engine.callText('manual.close', engineJson({ handle: session.handle }));
  }

  // ---- sessions -------------------------------------------------------------------------

  private onSession(project: Project, plan: Plan, op: string, members: Record<string, unknown>): unknown {
    const call = (handle: string): EngineAnswer => this.planning.engine.callText(op, engineJson({ ...members, handle }));
    let answer = call(this.handleFor(project, plan));
    if (!answer.ok && answer.error.message.startsWith(UNKNOWN_SESSION)) {
      // Evicted by newer sessions (other editors on this engine): open again, once.
      this.session = undefined;
      answer = call(this.handleFor(project, plan));
    }
    return valueOf(op, answer);
  }

  private handleFor(project: Project, plan: Plan): string {
    const current = this.session;
    if (current !== undefined && current.project === project && current.plan === plan) return current.handle;
    if (current !== undefined) this.close();
    const request = `{"plan":${engineJson(plan)},"project":${this.planning.projectText(project)}}`;
    const { handle } = this.run('manual.open', request) as { handle: string };
    this.session = { project, plan, handle };
    return handle;
  }

  // ---- answers ----------------------------------------------------------------------------

  private edit(value: unknown, notFinite: Partial<Record<ManualBoxNumber, number>>): ManualEditResult {
    const answer = value as EngineEdit;
    return {
      placement: answer.valid ? answer.placement : withCallerNumbers(answer.placement, notFinite),
      result: answer.result,
      error: answer.error === null ? null : this.joined(answer.error),
      valid: answer.valid,
      changed: answer.changed,
    };
  }

  // Rendered with the facade's renderer (the page's language), not the engine's own text.
  private texts(messages: EngineMessages | undefined): string[] {
    return this.planning.texts(messages?.messages ?? []);
  }

  private joined(messages: EngineMessages): string {
    return this.texts(messages).join('\n');
  }

  private run(op: string, requestText: string): unknown {
    return valueOf(op, this.planning.engine.callText(op, requestText));
  }
}
