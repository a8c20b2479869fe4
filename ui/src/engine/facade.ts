// The planning engine as the interface calls it: typed operations over the
// planning records on one engine instance (the interface thread's, or a
// worker's own). The engine keeps no state between calls, so what is cached
// here is the interface's side of the crossing: the checked JSON text of each
// project and placement list (by object identity, records being immutable
// values) and the verdicts of verifyPlan and planFingerprint. The editor asks
// fitsAt on every pointer move; without the cache each ask would re-serialise
// the whole project.
import { Engine, EngineFailure, engineJson, valueOf } from './runtime';
import { messageText, PlanningRefusal, type EngineMessageEntry, type MessageRenderer } from './messages';
import type {
  AiApplyResult,
  AssistantReply,
  PlanState,
  AxleLoadResult,
  AxleOptimization,
  ContainerStatistics,
  EngineMessage,
  Equipment,
  FleetComparison,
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
  Project,
} from './records';
import { isFloorFirstPlanStale } from './records';

/** Random bytes as the engine takes them: lower-case hexadecimal text. */
const hexOf = (bytes: Uint8Array): string => Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');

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

interface CatalogEntry {
  readonly key: string;
  readonly rendered: boolean;
}

export class PlanningEngine {
  private readonly projectTexts = new WeakMap<Project, string>();
  private readonly unitTexts = new WeakMap<readonly Placement[], string>();
  private readonly planTexts = new WeakMap<Plan, string>();
  private readonly fingerprints = new WeakMap<Project, string>();
  private readonly verdicts = new WeakMap<Project, WeakMap<Plan, boolean>>();
  private renderedKeys: ReadonlySet<string> | undefined;
  private readonly known = new Map<string, boolean>();

  /** `render` renders the messages the engine marks as rendered (page: current language; worker: English). */
  constructor(
    readonly engine: Engine,
    private readonly render: MessageRenderer,
  ) {}

  // ---- checks of records ------------------------------------------------------------

  /** Validation messages as texts, in order and without repeats; empty for a valid project. */
  validateProject(project: Project): string[] {
    const answer = this.run('project.validate', `{"project":${this.projectText(project)}}`) as {
      messages: readonly EngineMessageEntry[];
    };
    return [...new Set(answer.messages.map((m) => messageText(m, this.render)))];
  }

  /** Whether the plan belongs to the project and passes every check; memoised per (project, plan) pair. */
  verifyPlan(project: Project, plan: Plan): boolean {
    let byPlan = this.verdicts.get(project);
    if (byPlan === undefined) this.verdicts.set(project, (byPlan = new WeakMap()));
    let verdict = byPlan.get(plan);
    if (verdict === undefined) {
      const request = `{"plan":${this.planText(plan)},"project":${this.projectText(project)}}`;
      verdict = (this.run('plan.verify', request) as { valid: boolean }).valid;
      byPlan.set(plan, verdict);
    }
    return verdict;
  }

  /** The canonical text of the planning inputs; memoised per project object. */
  planFingerprint(project: Project): string {
    let fingerprint = this.fingerprints.get(project);
    if (fingerprint === undefined) {
      fingerprint = (this.run('geometry.fingerprint', this.projectText(project)) as { fingerprint: string }).fingerprint;
      this.fingerprints.set(project, fingerprint);
    }
    return fingerprint;
  }

  /** True when `fingerprint` is the project's, directly or after re-canonicalising. */
  fingerprintMatches(project: Project, fingerprint: string): boolean {
    if (fingerprint === this.planFingerprint(project)) return true;
    const request = `{"project":${this.projectText(project)},"stored":${engineJson(fingerprint)}}`;
    return (this.run('geometry.fingerprintMatches', request) as { matches: boolean }).matches;
  }

  /** The planner's test for "this stored plan is the project's current plan". */
  isCurrentPlan(project: Project, plan: Plan | null | undefined): plan is Plan {
    return plan != null && plan.fingerprint === this.planFingerprint(project) && !isFloorFirstPlanStale(project, plan);
  }

  /** A stored plan with its fingerprint rewritten canonically; throws the damage message otherwise. */
  refreshPlanFingerprint(project: Project, plan: Plan): Plan {
    const request = `{"plan":${this.planText(plan)},"project":${this.projectText(project)}}`;
    const answer = this.run('plan.refreshFingerprint', request) as { plan?: Plan; message?: EngineMessage };
    if (answer.plan !== undefined) return answer.plan;
    throw new PlanningRefusal(this.texts(answer.message ? [answer.message] : []));
  }

  // ---- planning ---------------------------------------------------------------------

  /** The plan of a project; a refused run throws PlanningRefusal with every message. */
  packProject(project: Project): Plan {
    // Validation first: its answer says which messages are rendered, and an
    // invalid project is refused with all of its messages.
    const messages = this.validateProject(project);
    if (messages.length > 0) throw new PlanningRefusal(messages);
    return this.planOrRefusal(this.run('pack.project', `{"project":${this.projectText(project)}}`));
  }

  /**
   * Layout alternatives starting from `current`, or from a fresh plan when it
   * does not verify (packed here, so that a refusal carries its messages).
   */
  searchAlternatives(project: Project, current: Plan | undefined, onProgress: (attempts: number) => void): LayoutAlternatives {
    const start = current !== undefined && this.verifyPlan(project, current) ? current : this.packProject(project);
    const request = `{"current":${this.planText(start)},"project":${this.projectText(project)}}`;
    return this.refusalOr(this.runWithProgress(SEARCH_OPERATIONS.alternatives, request, onProgress)) as LayoutAlternatives;
  }

  /** The axle optimiser of `current`; a plan that is not current gives the optimiser's reason, not a new plan. */
  optimizeAxles(project: Project, current: Plan | undefined, onProgress: (moves: number) => void): AxleOptimization {
    const head = current === undefined ? '' : `"current":${this.planText(current)},`;
    const request = `{${head}"project":${this.projectText(project)}}`;
    return this.refusalOr(this.runWithProgress(SEARCH_OPERATIONS.axles, request, onProgress)) as AxleOptimization;
  }

  // ---- geometry and analyses ----------------------------------------------------------

  /** Whether `placement` may stand among `units` (the other placements of its vehicle). */
  fitsAt(project: Project, placement: Placement, units: readonly Placement[]): FitsAtAnswer {
    const request = `{"placement":${engineJson(placement)},"project":${this.projectText(project)},"units":${this.unitsText(units)}}`;
    return this.run('geometry.fitsAt', request) as FitsAtAnswer;
  }

  /** The placements under `placement` that carry it, among `units`. */
  supportersOf(project: Project, placement: Placement, units: readonly Placement[]): SupportAnswer {
    const request = `{"project":${this.projectText(project)},"unit":${engineJson(placement)},"units":${this.unitsText(units)}}`;
    return this.run('geometry.supports', request) as SupportAnswer;
  }

  containerStatistics(project: Project, placements: readonly Placement[], vehicle?: number): ContainerStatistics {
    const tail = vehicle === undefined ? '' : `,"vehicle":${engineJson(vehicle)}`;
    const request = `{"placements":${this.unitsText(placements)},"project":${this.projectText(project)}${tail}}`;
    return this.run('plan.statistics', request) as ContainerStatistics;
  }

  layoutQuality(project: Project, plan: Plan): LayoutQuality {
    return this.run('quality.layout', `{"plan":${this.planText(plan)},"project":${this.projectText(project)}}`) as LayoutQuality;
  }

  /** Axle loads of one vehicle; a plan that is not current gives a status and reason instead of figures. */
  axleLoads(project: Project, plan: Plan | undefined, vehicle: number): AxleLoadResult {
    const head = plan === undefined ? '' : `"plan":${this.planText(plan)},`;
    const request = `{"container":${engineJson(vehicle)},${head}"project":${this.projectText(project)}}`;
    return this.run('axles.loads', request) as AxleLoadResult;
  }

  planningLimits(): PlanningLimits {
    return this.run('planning.limits', '{}') as PlanningLimits;
  }

  /** Whether this engine build has the operation (searches are added over time). */
  hasOperation(op: string): boolean {
    let known = this.known.get(op);
    if (known === undefined) {
      const answer = this.engine.callText(op, 'null');
      known = answer.ok || answer.error.message !== `unknown operation: ${op}`;
      this.known.set(op, known);
    }
    return known;
  }

  /** Engine messages as texts: rendered ones with this facade's renderer, the rest as source texts. */
  texts(messages: readonly EngineMessage[]): string[] {
    const rendered = this.renderedSet();
    return messages.map((m) => messageText({ ...m, rendered: rendered.has(m.key) }, this.render));
  }

  // ---- the crossing -----------------------------------------------------------------

  /** The project's checked JSON text, written once per project object. */
  projectText(project: Project): string {
    let text = this.projectTexts.get(project);
    if (text === undefined) {
      text = engineJson(project);
      this.projectTexts.set(project, text);
    }
    return text;
  }

  private planText(plan: Plan): string {
    let text = this.planTexts.get(plan);
    if (text === undefined) {
      text = engineJson(plan);
      this.planTexts.set(plan, text);
    }
    return text;
  }

  private unitsText(units: readonly Placement[]): string {
    let text = this.unitTexts.get(units);
    if (text === undefined) {
      text = engineJson(units);
      this.unitTexts.set(units, text);
    }
    return text;
  }

  private run(op: string, requestText: string): unknown {
    return valueOf(op, this.engine.callText(op, requestText));
  }

  private runWithProgress(op: string, requestText: string, onProgress: (count: number) => void): unknown {
    return valueOf(op, this.engine.callTextWithProgress(op, requestText, onProgress));
  }

  private planOrRefusal(answer: unknown): Plan {
    const value = this.refusalOr(answer) as { plan: Plan };
    return value.plan;
  }

  private refusalOr(answer: unknown): unknown {
    const messages = (answer as { messages?: unknown }).messages;
    if (Array.isArray(messages)) throw new PlanningRefusal(this.texts(messages as EngineMessage[]));
    return answer;
  }

  private renderedSet(): ReadonlySet<string> {
    if (this.renderedKeys === undefined) {
      const catalog = this.run('messages.catalog', '{}') as readonly CatalogEntry[];
      this.renderedKeys = new Set(catalog.filter((entry) => entry.rendered).map((entry) => entry.key));
    }
    return this.renderedKeys;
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
    const { total } = this.refusedAsText(() => this.run('fleet.progressTotal', request)) as { total: number };
    return this.refusedAsText(() =>
      this.runWithProgress('fleet.search', request, (attempts) => onProgress({ attempts, total })),
    ) as FleetSearchResult;
  }

  /** The key a body's rate is stored under. */
  fleetVehicleKey(body: Equipment): string {
    return (this.run('fleet.vehicleKey', `{"body":${engineJson(body)}}`) as { key: string }).key;
  }

  /** The fleet settings to store after a run with `options` over the vehicle `keys`. */
  mergeFleetRates(previous: FleetComparison | null | undefined, options: FleetComparison, keys: readonly string[]): FleetComparison {
    const request = `{"keys":${engineJson(keys)},"options":${engineJson(options)},"previous":${engineJson(previous ?? null)}}`;
    return (this.run('fleet.mergeRates', request) as { settings: FleetComparison }).settings;
  }

  palletPresets(): PalletPreset[] {
    return this.run('pallets.presets', '{}') as PalletPreset[];
  }

  palletCenterOffset(record: PalletRecord): PalletCenterOffset {
    return this.run('pallets.centerOffset', `{"record":${engineJson(record)}}`) as PalletCenterOffset;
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
    const answer = this.run('pallets.palletize', request) as {
      result?: PalletizeResult;
      messages?: readonly { readonly text: string }[];
    };
    if (answer.result !== undefined) return answer.result;
    throw new PlanningRefusal((answer.messages ?? []).map((m) => m.text));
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
    const answer = this.run('ai.applyProposal', request) as { result?: AiApplyResult; messages?: EngineMessage[] };
    if (answer.result !== undefined) return answer.result;
    throw new PlanningRefusal(this.texts(answer.messages ?? []));
  }

  /** Keys of the messages the engine renders itself (in a language it is given). */
  renderedMessageKeys(): ReadonlySet<string> {
    return this.renderedSet();
  }

  // The engine gives a refused search as a failure carrying the message's
  // text; other failures (a malformed request) carry no catalogue text.
  private refusedAsText(run: () => unknown): unknown {
    try {
      return run();
    } catch (error) {
      if (error instanceof EngineFailure && this.catalogTexts().has(error.engineMessage)) {
        throw new PlanningRefusal([error.engineMessage]);
      }
      throw error;
    }
  }

  private catalogTextSet: ReadonlySet<string> | undefined;

  /** Texts of the engine's messages as they leave it without parameters: source keys, English for rendered ones. */
  private catalogTexts(): ReadonlySet<string> {
    if (this.catalogTextSet === undefined) {
      const catalog = this.run('messages.catalog', '{}') as readonly CatalogText[];
      this.catalogTextSet = new Set(catalog.map((entry) => (entry.rendered ? entry.en : entry.key)));
    }
    return this.catalogTextSet;
  }
}

interface CatalogText extends CatalogEntry {
  readonly en: string;
}
