// The planning engine as the interface calls it: typed operations over the
// planning records on one engine instance (the interface thread's, or a
// worker's own). The engine keeps no state between calls, so what is cached
// here is the interface's side of it: the verdicts of verifyPlan and
// planFingerprint and the analyses the planner asks on every render, by
// record identity (records being immutable values); the records' JSON texts
// are kept by the crossing (crossing.ts). The editor asks fitsAt on every
// pointer move; without the caches each ask would re-serialise the whole
// project. Operations on one record at a time (new records, edit rules, the
// catalogue) are in record-operations.ts.
import type * as z from 'zod';
import * as shape from './answers';
import { readAnswer } from './answers';
import { EngineFailure, engineJson } from './runtime';
import { messageText, PlanningRefusal, type EngineMessageEntry, type MessageRenderer } from './messages';
import type {
  AiApplyResult,
  AiTransportPreset,
  AssistantReply,
  AxleModel,
  CargoItem,
  CatalogSource,
  ContainerBalanceProfile,
  ContainerBalanceResult,
  HistoryEntry,
  LayoutHistory,
  OrientedSize,
  PlanState,
  AxleLoadResult,
  AxleOptimization,
  ContainerStatistics,
  EngineMessage,
  Equipment,
  FleetComparison,
  FleetComparisonLimits,
  FleetSearchBudget,
  FleetSearchOptions,
  FleetSearchProgress,
  FleetSearchResult,
  LayoutAlternatives,
  Locale,
  PalletCenterOffset,
  PalletizeOptions,
  PalletizeResult,
  PalletPreset,
  PalletRecord,
  LayoutQuality,
  Placement,
  Plan,
  PlanningLimits,
  Point3,
  Project,
  SecuringBinding,
  SecuringCase,
  SecuringCaseResult,
  SecuringData,
  SecuringReference,
  TractorModel,
  TransportCatalog,
  TransportCatalogEntry,
  TutorialTexts,
  UnitBinding,
  UnitCodeResult,
  UnitIdentifierLimits,
} from './records';
import { isFloorFirstPlanStale } from './records';
import { AnswerCache } from './answer-cache';
import { hexOf } from './crossing';
import { EngineRecords } from './record-operations';


export interface FitsAtAnswer {
  readonly fits: boolean;
  readonly rules: boolean;
  readonly supported: boolean;
  readonly withinBody: boolean;
}

export interface SupportAnswer {
  readonly supported: boolean;
  readonly supporters: readonly string[];
}

/** Operations that the search requests name; absent from older engine builds. */
export const SEARCH_OPERATIONS = { alternatives: 'alternatives.search', axles: 'axles.optimize' } as const;

/**
 * What validateProject, planFingerprint and (given a plan) verifyPlan answer
 * for one record, as the engine gives them (messages unrendered): one engine
 * instance (a worker's) works them out, another (the page's) keeps them.
 */
export interface CheckAnswers {
  readonly messages: readonly EngineMessageEntry[];
  /** Absent for an invalid project. */
  readonly fingerprint?: string;
  /** Absent without a plan, or for an invalid project. */
  readonly valid?: boolean;
}

export class PlanningEngine extends EngineRecords {
  private readonly fingerprints = new WeakMap<Project, string>();
  private readonly verdicts = new AnswerCache<boolean>();
  private readonly validations = new WeakMap<Project, readonly EngineMessageEntry[]>();
  private readonly stateKeys = new AnswerCache<string>();
  private readonly qualities = new AnswerCache<LayoutQuality>();
  private readonly statistics = new AnswerCache<ContainerStatistics>();
  private readonly axleAnswers = new AnswerCache<AxleLoadResult>();
  private readonly balances = new AnswerCache<ContainerBalanceResult>();
  private readonly orientationAnswers = new WeakMap<CargoItem, z.infer<typeof shape.orientations>>();

  // ---- checks of records ------------------------------------------------------------

  /** Validation messages as texts, in order and without repeats; empty for a valid project. Memoised per project. */
  validateProject(project: Project): string[] {
    let entries = this.validations.get(project);
    if (entries === undefined) {
      entries = this.run('project.validate', `{"project":${this.projectText(project)}}`, shape.answers.messages).messages;
      this.validations.set(project, entries);
    }
    // Rendered now, not cached: the page's language may have changed since.
    return [...new Set(entries.map((m) => messageText(m, this.render)))];
  }

  /** Whether the plan belongs to the project and passes every check; memoised per (project, plan) pair. */
  verifyPlan(project: Project, plan: Plan): boolean {
    return this.verdicts.get(project, plan, 0, () => {
      const request = `{"plan":${this.planText(plan)},"project":${this.projectText(project)}}`;
      return this.run('plan.verify', request, shape.answers.valid).valid;
    });
  }

  /** The record's check answers, to hand to another instance of this engine (adoptCheckAnswers). */
  checkAnswers(project: Project, plan?: Plan): CheckAnswers {
    this.validateProject(project);
    const messages = this.validations.get(project)!;
    if (messages.length > 0) return { messages };
    const fingerprint = this.planFingerprint(project);
    return plan === undefined ? { messages, fingerprint } : { messages, fingerprint, valid: this.verifyPlan(project, plan) };
  }

  /**
   * Keeps the answers another instance of this engine gave for these very
   * records (checkAnswers), so that asking them here costs nothing; read
   * through their strict shape, and never over answers already held.
   */
  adoptCheckAnswers(project: Project, plan: Plan | undefined, given: unknown): void {
    const answers = readAnswer('checks', shape.answers.checks, given);
    if (!this.validations.has(project)) this.validations.set(project, answers.messages);
    if (answers.fingerprint !== undefined && !this.fingerprints.has(project)) this.fingerprints.set(project, answers.fingerprint);
    if (plan !== undefined && answers.valid !== undefined) this.verdicts.offer(project, plan, 0, answers.valid);
  }

  /** The canonical text of the planning inputs; memoised per project object. */
  planFingerprint(project: Project): string {
    let fingerprint = this.fingerprints.get(project);
    if (fingerprint === undefined) {
      fingerprint = this.run('geometry.fingerprint', this.projectText(project), shape.answers.fingerprint).fingerprint;
      this.fingerprints.set(project, fingerprint);
    }
    return fingerprint;
  }

  /** True when `fingerprint` is the project's, directly or after re-canonicalising. */
  fingerprintMatches(project: Project, fingerprint: string): boolean {
    if (fingerprint === this.planFingerprint(project)) return true;
    const request = `{"project":${this.projectText(project)},"stored":${engineJson(fingerprint)}}`;
    return this.run('geometry.fingerprintMatches', request, shape.answers.matches).matches;
  }

  /** The planner's test for "this stored plan is the project's current plan". */
  isCurrentPlan(project: Project, plan: Plan | null | undefined): plan is Plan {
    return plan != null && plan.fingerprint === this.planFingerprint(project) && !isFloorFirstPlanStale(project, plan);
  }

  /** A stored plan with its fingerprint rewritten canonically; throws the damage message otherwise. */
  refreshPlanFingerprint(project: Project, plan: Plan): Plan {
    const request = `{"plan":${this.planText(plan)},"project":${this.projectText(project)}}`;
    const answer = this.run('plan.refreshFingerprint', request, shape.answers.planOrMessage);
    if ('plan' in answer) return answer.plan;
    throw new PlanningRefusal(this.texts([answer.message]));
  }

  // ---- planning ---------------------------------------------------------------------

  /**
   * The plan of a project; a refused run throws PlanningRefusal with every
   * message. `onProgress` hears each layout the completion tries when the
   * packer's passes leave units over.
   */
  packProject(project: Project, onProgress?: (attempts: number) => void): Plan {
    // Validation first: its answer says which messages are rendered, and an
    // invalid project is refused with all of its messages.
    const messages = this.validateProject(project);
    if (messages.length > 0) throw new PlanningRefusal(messages);
    const request = `{"project":${this.projectText(project)}}`;
    const answer =
      onProgress === undefined
        ? this.run('pack.project', request, shape.answers.planOrMessages)
        : this.runWithProgress('pack.project', request, onProgress, shape.answers.planOrMessages);
    if ('plan' in answer) return answer.plan;
    throw new PlanningRefusal(this.texts(answer.messages));
  }

  /**
   * Layout alternatives starting from `current`, or from a fresh plan when it
   * does not verify (packed here, so that a refusal carries its messages).
   */
  searchAlternatives(project: Project, current: Plan | undefined, onProgress: (attempts: number) => void): LayoutAlternatives {
    const start = current !== undefined && this.verifyPlan(project, current) ? current : this.packProject(project);
    const request = `{"current":${this.planText(start)},"project":${this.projectText(project)}}`;
    return this.refusalOr(this.runWithProgress(SEARCH_OPERATIONS.alternatives, request, onProgress, shape.alternatives));
  }

  /** The axle optimiser of `current`; a plan that is not current gives the optimiser's reason, not a new plan. */
  optimizeAxles(project: Project, current: Plan | undefined, onProgress: (moves: number) => void): AxleOptimization {
    const head = current === undefined ? '' : `"current":${this.planText(current)},`;
    const request = `{${head}"project":${this.projectText(project)}}`;
    return this.refusalOr(this.runWithProgress(SEARCH_OPERATIONS.axles, request, onProgress, shape.axleOptimization));
  }

  // ---- geometry and analyses ----------------------------------------------------------

  /** Whether `placement` may stand among `units` (the other placements of its vehicle). */
  fitsAt(project: Project, placement: Placement, units: readonly Placement[]): FitsAtAnswer {
    const request = `{"placement":${engineJson(placement)},"project":${this.projectText(project)},"units":${this.unitsText(units)}}`;
    return this.run('geometry.fitsAt', request, shape.answers.fitsAt);
  }

  /** The placements under `placement` that carry it, among `units`. */
  supportersOf(project: Project, placement: Placement, units: readonly Placement[]): SupportAnswer {
    const request = `{"project":${this.projectText(project)},"unit":${engineJson(placement)},"units":${this.unitsText(units)}}`;
    return this.run('geometry.supports', request, shape.answers.supports);
  }

  /** The ways a row may stand, in the engine's fixed order; memoised per row object. */
  allowedOrientations(row: CargoItem): readonly OrientedSize[] {
    return this.orientationsOf(row).allowed;
  }

  /** The mass centre of a placed unit of `row` in vehicle coordinates. */
  placedMassCenter(row: CargoItem, placement: Placement): Point3 {
    const request = `{"placement":${engineJson(placement)},"row":${engineJson(row)}}`;
    const answer = this.run('geometry.orientations', request, shape.orientations);
    if (answer.massCenter === undefined) throw new EngineFailure('geometry.orientations', 'unexpected answer: no massCenter');
    return answer.massCenter;
  }

  /** Figures of one vehicle's placements; memoised per (project, placements array, vehicle). */
  containerStatistics(project: Project, placements: readonly Placement[], vehicle?: number): ContainerStatistics {
    return this.statistics.get(project, placements, vehicle ?? -1, () => {
      const tail = vehicle === undefined ? '' : `,"vehicle":${engineJson(vehicle)}`;
      const request = `{"placements":${this.unitsText(placements)},"project":${this.projectText(project)}${tail}}`;
      return this.run('plan.statistics', request, shape.statistics);
    });
  }

  /** Quality figures of a plan; memoised per (project, plan). */
  layoutQuality(project: Project, plan: Plan): LayoutQuality {
    return this.qualities.get(project, plan, 0, () =>
      this.run('quality.layout', `{"plan":${this.planText(plan)},"project":${this.projectText(project)}}`, shape.layoutQuality),
    );
  }

  /** Axle loads of one vehicle; a plan that is not current gives a status and reason instead of figures. Memoised. */
  axleLoads(project: Project, plan: Plan | undefined, vehicle: number): AxleLoadResult {
    return this.axleAnswers.get(project, plan, vehicle, () => {
      const head = plan === undefined ? '' : `"plan":${this.planText(plan)},`;
      const request = `{"container":${engineJson(vehicle)},${head}"project":${this.projectText(project)}}`;
      return this.run('axles.loads', request, shape.axleLoads);
    });
  }

  /** The balance of the cargo in one vehicle against its profile; a refusal is a status and reason. Memoised. */
  containerBalanceCheck(project: Project, plan: Plan | null | undefined, vehicle: number): ContainerBalanceResult {
    const given = plan ?? undefined;
    return this.balances.get(project, given, vehicle, () => {
      const head = given === undefined ? '' : `"plan":${this.planText(given)},`;
      const request = `{"container":${engineJson(vehicle)},${head}"project":${this.projectText(project)}}`;
      return this.run('analysis.balance', request, shape.containerBalance);
    });
  }

  // ---- layout history -------------------------------------------------------------------

  /** The text two states share exactly when they are the same version; memoised per (project, plan). */
  historyStateKey(project: Project, plan?: Plan | null): string {
    const given = plan ?? undefined;
    return this.stateKeys.get(project, given, 0, () => {
      const tail = given === undefined ? '' : `,"plan":${this.planText(given)}`;
      return this.run('history.stateKey', `{"project":${this.projectText(project)}${tail}}`, shape.answers.key).key;
    });
  }

  /** A stored history with canonical plan fingerprints; throws PlanningRefusal when it is not a sound history. */
  normalizeLayoutHistory(history: unknown): LayoutHistory {
    const answer = this.run('history.normalize', `{"history":${engineJson(history)}}`, shape.historyOrMessage);
    if ('history' in answer) return answer.history;
    throw new PlanningRefusal(this.texts([answer.message]));
  }

  /**
   * The history after a change from `before` to `after`: the state before is
   * recorded first when it is not the current entry; an unchanged state adds
   * nothing unless it is a restore; the anchor is kept, and at the cap the
   * oldest other entries go. `history` is one read through
   * normalizeLayoutHistory or written here: only its current entry crosses to
   * the engine, so a change costs the same at 10 entries as at 20,000, and the
   * new history shares every kept entry with the old one.
   */
  recordHistoryChange(
    history: LayoutHistory | null | undefined,
    before: HistoryState,
    after: HistoryState,
    reason: string,
    restoredFrom?: string,
  ): LayoutHistory {
    const entries = history?.entries ?? [];
    const last = entries.at(-1);
    const current = history == null ? undefined : last?.id === history.currentId ? last : entries.find((e) => e.id === history.currentId);
    const state = (s: HistoryState) =>
      `{${s.plan == null ? '' : `"plan":${this.planText(s.plan)},`}"project":${this.projectText(s.project)}}`;
    const request =
      `{"after":${state(after)},"before":${state(before)},"count":${entries.length},` +
      (current === undefined ? '' : `"current":${state(current)},`) +
      (last === undefined ? '' : `"lastNumber":${engineJson(last.number)},`) +
      `"now":${engineJson(this.hooks.now())},"random":"${this.randomHex(2)}","reason":${engineJson(reason)}` +
      (restoredFrom === undefined ? '' : `,"restoredFrom":${engineJson(restoredFrom)}`) +
      '}';
    const { append, drop } = this.run('history.append', request, shape.historyAppend);
    const kept = drop === 0 ? entries : dropOldest(entries, drop, history?.anchorId);
    const next = append.length === 0 ? kept : [...kept, ...append];
    const currentId = next.at(-1)?.id;
    if (currentId === undefined) throw new EngineFailure('history.append', 'unexpected answer: an empty history');
    if (history != null && next === entries && currentId === history.currentId) return history;
    return history?.anchorId === undefined ? { entries: next, currentId } : { entries: next, currentId, anchorId: history.anchorId };
  }

  // ---- securing -------------------------------------------------------------------------

  /** The new project, with a new securing epoch when it has cases and its securing-relevant state changed. */
  renewSecuringEpoch(previous: Project, previousPlan: Plan | null | undefined, next: Project, nextPlan: Plan | null | undefined): Project {
    const plan = (key: string, p: Plan | null | undefined) => (p == null ? '' : `"${key}":${this.planText(p)},`);
    const request =
      `{"newPlan":${nextPlan == null ? 'null' : this.planText(nextPlan)},"newProject":${this.projectText(next)},` +
      `${plan('oldPlan', previousPlan)}"oldProject":${this.projectText(previous)},"random":"${this.randomHex(1)}"}`;
    const renewed = this.run('securing.renewEpoch', request, shape.project);
    // Only the epoch ever changes: when it did not, hand back the same object,
    // so that every cache keyed by it still holds.
    return renewed.securing?.epoch === next.securing?.epoch ? next : renewed;
  }

  /** One result per securing case, in case order; rejects with the engine's text. */
  evaluateSecuringCases(project: Project, plan: Plan | null | undefined): Promise<SecuringCaseResult[]> {
    return this.promised(() => {
      const head = plan == null ? '' : `"plan":${this.planText(plan)},`;
      return this.run('securing.evaluate', `{${head}"project":${this.projectText(project)}}`, shape.securingResults);
    });
  }

  /**
   * Ties a case for `unitId` to the current plan; rejects with PlanningRefusal
   * ("Сначала рассчитайте актуальный план.", "Выберите размещённое грузовое место.").
   */
  bindSecuringCase(project: Project, plan: Plan | null | undefined, unitId: string, epoch: string): Promise<SecuringBinding> {
    return this.promised(() => {
      const head = plan == null ? '' : `"plan":${this.planText(plan)},`;
      const request = `{"epoch":${engineJson(epoch)},${head}"project":${this.projectText(project)},"unitId":${engineJson(unitId)}}`;
      const answer = this.run('securing.bind', request, shape.bindingOrMessage);
      if ('binding' in answer) return answer.binding;
      throw new PlanningRefusal(this.texts([answer.message]));
    });
  }


  private orientationsOf(row: CargoItem): z.infer<typeof shape.orientations> {
    let answer = this.orientationAnswers.get(row);
    if (answer === undefined) {
      answer = this.run('geometry.orientations', `{"row":${engineJson(row)}}`, shape.orientations);
      this.orientationAnswers.set(row, answer);
    }
    return answer;
  }

  // ---- fleet selection and palletizing ------------------------------------------------

  /**
   * The fleet search of `project` under `options`; `onProgress` gets each
   * packing's count with the most the search can need. A refused search
   * (invalid project, no cargo, bad options or budget) throws PlanningRefusal
   * with its one message; anything else is an EngineFailure.
   */
  searchFleet(
    project: Project,
    options: FleetSearchOptions,
    onProgress: (progress: FleetSearchProgress) => void,
    budget?: FleetSearchBudget,
  ): FleetSearchResult {
    // Validated here so that a refusal's parameters are rendered like every
    // other validation message; the engine reports only the first.
    const messages = this.validateProject(project);
    if (messages.length > 0) throw new PlanningRefusal(messages.slice(0, 1));
    const hooks = budget === undefined ? '' : `"hooks":${engineJson(budget)},`;
    const request = `{${hooks}"options":${engineJson(options)},"project":${this.projectText(project)}}`;
    const { total } = this.refusedAsText(() => this.run('fleet.progressTotal', request, shape.answers.total));
    return this.refusedAsText(() =>
      this.runWithProgress('fleet.search', request, (attempts) => onProgress({ attempts, total }), shape.fleetSearch),
    );
  }

  /** The key a body's rate is stored under. */
  fleetVehicleKey(body: Equipment): string {
    return this.run('fleet.vehicleKey', `{"body":${engineJson(body)}}`, shape.answers.key).key;
  }

  /** The same as fleetVehicleKey. */
  fleetBodyKey(body: Equipment): string {
    return this.fleetVehicleKey(body);
  }

  /** The fleet settings to store after a run with `options` over the vehicle `keys`. */
  mergeFleetRates(previous: FleetComparison | null | undefined, options: FleetComparison, keys: readonly string[]): FleetComparison {
    const request = `{"keys":${engineJson(keys)},"options":${engineJson(options)},"previous":${engineJson(previous ?? null)}}`;
    return this.run('fleet.mergeRates', request, shape.settings).settings;
  }

  /** The same as mergeFleetRates. */
  mergeFleetComparison(previous: FleetComparison | null | undefined, options: FleetComparison, keys: readonly string[]): FleetComparison {
    return this.mergeFleetRates(previous, options, keys);
  }

  /**
   * Pallets for the selected rows. Pallet ids come from `random` (16 bytes per
   * pallet the run may make; a shortfall is an EngineFailure). Rendered
   * messages (pallet names among them) use `templates` (source text →
   * template) or the engine's own English, Russian for "ru". A refusal throws
   * PlanningRefusal with its text.
   */
  palletize(
    project: Project,
    options: PalletizeOptions,
    random: Uint8Array,
    locale: Locale,
    templates: Readonly<Record<string, string>> = {},
  ): PalletizeResult {
    const hex = hexOf(random);
    const request =
      `{"locale":${engineJson(locale)},"options":${engineJson(options)},"project":${this.projectText(project)},` +
      `"random":"${hex}","templates":${engineJson(templates)}}`;
    const answer = this.run('pallets.palletize', request, shape.palletize);
    if ('result' in answer) return answer.result;
    throw new PlanningRefusal(answer.messages.map((m) => m.text));
  }

  /**
   * Applies an assistant's proposal to the working state (`draft`) against the
   * last accepted state, with `restore` when the proposal goes back to an
   * earlier one. Random bytes are used only when a securing epoch is renewed.
   * A refusal throws PlanningRefusal with its text; a reply that is not a
   * proposal of the expected shape is an EngineFailure.
   */
  applyAiProposal(
    draft: PlanState,
    output: AssistantReply,
    accepted: PlanState,
    restore: PlanState | undefined,
    random: Uint8Array,
  ): AiApplyResult {
    const hex = hexOf(random);
    const state = (s: PlanState) => `{"plan":${this.planText(s.plan)},"project":${this.projectText(s.project)}}`;
    const request =
      `{"accepted":${state(accepted)},"output":${engineJson(output)},"plan":${this.planText(draft.plan)},` +
      `"project":${this.projectText(draft.project)},"random":"${hex}"` +
      (restore === undefined ? '' : `,"restore":${state(restore)}`) +
      '}';
    const answer = this.run('ai.applyProposal', request, shape.aiApply);
    if ('result' in answer) return answer.result;
    throw new PlanningRefusal(this.texts(answer.messages));
  }
}

/** The entries without the `count` oldest ones other than the anchor. */
function dropOldest(entries: readonly HistoryEntry[], count: number, anchorId: string | undefined): HistoryEntry[] {
  const kept: HistoryEntry[] = [];
  let excess = count;
  for (const entry of entries) {
    if (excess > 0 && entry.id !== anchorId) excess--;
    else kept.push(entry);
  }
  return kept;
}

/** A project with its plan, if any, as the history records it. */
export interface HistoryState {
  readonly project: Project;
  readonly plan?: Plan | null;
}