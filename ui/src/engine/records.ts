// TypeScript types of the planning records. The engine owns their meaning and
// their checks: the interface never validates these shapes itself, it asks the
// engine (validateProject, verifyPlan). Records are treated as immutable
// values: a change makes a new object, which is what lets the facade cache
// per object.

import { msg } from '../i18n/worker';

/** A catalogue key (Russian source text) with its parameters, as the engine returns messages. */
export interface EngineMessage {
  readonly key: string;
  readonly params?: Readonly<Record<string, string | number>>;
}

export type Locale = 'en' | 'ru' | 'zh-CN' | 'es' | 'de' | 'pl' | 'uk' | 'ro' | 'lt' | 'nb' | 'nl' | 'fr';

export interface Point3 {
  readonly x: number;
  readonly y: number;
  readonly z: number;
}

export interface PlanningLimits {
  readonly maxProjectUnits: number;
  readonly maxCargoRows: number;
  readonly maxGeneralSolverUnits: number;
  readonly homogeneousMinQuantity: number;
}

/** The engine's constant limits; the engine checks its own copy when it loads. */
export const PLANNING_LIMITS: PlanningLimits = Object.freeze({
  maxProjectUnits: 2500,
  maxCargoRows: 500,
  maxGeneralSolverUnits: 500,
  homogeneousMinQuantity: 128,
});

export interface PalletSpec {
  readonly preset: 'eur12080' | 'metric120100' | 'us4840' | 'custom';
  readonly length: number;
  readonly width: number;
  readonly deckHeight: number;
  readonly tareWeight: number | null;
  readonly maxHeight: number;
  readonly maxGrossWeight: number;
  readonly gap: number;
}

export type PalletItemCargo = Omit<CargoItem, 'cylinderKind' | 'pallet'>;

export interface PalletItem {
  readonly sourceCargoId: string;
  readonly sourceInstance: number;
  readonly cargo: PalletItemCargo;
  readonly placement: Omit<Placement, 'cylinderAxis'>;
}

export interface PalletRecord {
  readonly version: 1;
  readonly number: number;
  readonly spec: PalletSpec;
  readonly items: readonly PalletItem[];
  readonly knownWeight: number;
  readonly weight: number | null;
  readonly massCenter: Point3 | null;
}

export interface CargoItem {
  readonly id: string;
  readonly name: string;
  readonly length: number;
  readonly width: number;
  readonly height: number;
  readonly quantity: number;
  readonly weight: number | null;
  readonly shape: 'box' | 'cylinder';
  readonly color: string;
  readonly upright: boolean;
  readonly stackable: boolean;
  readonly floorOnly: boolean;
  readonly note: string;
  readonly maxTopLoad?: number | null;
  readonly unloadOrder?: number;
  readonly rotation?: 'horizontal' | 'all';
  readonly cylinderKind?: 'bucket' | 'roll';
  readonly massCenter?: Point3;
  readonly bearingArea?: number;
  readonly pallet?: PalletRecord;
}

export interface TractorModel {
  readonly wheelbase: number | null;
  readonly kingpinFromFrontAxle: number | null;
  readonly frontUnladen: number | null;
  readonly rearUnladen: number | null;
  readonly frontLimit: number | null;
  readonly rearLimit: number | null;
  readonly grossLimit: number | null;
  readonly combinationLimit: number | null;
}

export interface AxleModel {
  readonly kind: 'semitrailer' | 'rigid' | 'trailer';
  readonly frontSupportX: number | null;
  readonly rearSupportX: number | null;
  readonly tareCenterX: number | null;
  readonly tareWeight: number | null;
  readonly frontLimit: number | null;
  readonly rearLimit: number | null;
  readonly grossLimit: number | null;
  readonly tractor?: TractorModel;
}

export interface ContainerBalanceProfile {
  readonly version: 1;
  readonly tareWeight: number | null;
  readonly tareCenter: { readonly x: number | null; readonly y: number | null; readonly z: number | null };
  readonly profile: 'ctu-2014' | 'custom';
  readonly reference?: string;
  readonly limits?: {
    readonly longitudinalOffsetPercent: number | null;
    readonly transverseOffsetPercent: number | null;
    readonly verticalCenterPercent: number | null;
    readonly halfMassPercent: number | null;
  };
}

export interface Equipment {
  readonly preset: string;
  readonly name: string;
  readonly length: number;
  readonly width: number;
  readonly height: number;
  readonly doorWidth: number;
  readonly doorHeight: number;
  readonly payload: number;
  readonly count: number;
  readonly gap: number;
  readonly floorPressureLimit?: number;
  readonly axles?: AxleModel;
  readonly containerBalance?: ContainerBalanceProfile;
}

export interface Clearances {
  readonly wall: number;
  readonly ceiling: number;
  readonly door: number;
}

export interface Placement {
  readonly unitId: string;
  readonly cargoId: string;
  readonly instance: number;
  readonly container: number;
  readonly x: number;
  readonly y: number;
  readonly z: number;
  readonly length: number;
  readonly width: number;
  readonly height: number;
  readonly step: number;
  readonly cylinderAxis?: 'x' | 'y' | 'z';
  readonly orientationCode?: string;
}

export interface UnplacedUnit {
  readonly cargoId: string;
  readonly instance: number;
  /** A source text or an English rendering; shown through `translate`. */
  readonly reason: string;
}

export interface Plan {
  readonly placements: readonly Placement[];
  readonly unplaced: readonly UnplacedUnit[];
  readonly fingerprint: string;
  readonly duration: number;
  readonly floorFirst?: boolean;
}

export interface UnitBinding {
  readonly unitId: string;
  readonly kind: 'sscc' | 'barcode';
  readonly value: string;
}

export interface UnitIdentifiers {
  readonly version: 1;
  readonly bindings: readonly UnitBinding[];
}

type Force = number | null;

export interface SecuringCase {
  readonly id: string;
  readonly name: string;
  readonly unitId: string;
  readonly binding: { readonly epoch: string; readonly physicalDigest: string } | null;
  readonly profile: 'iru-2014-road-top-over' | null;
  readonly vehicleReference: string;
  readonly friction: { readonly value: number | null; readonly source: string };
  readonly restraint: {
    readonly lcDaN: Force;
    readonly stfDaN: Force;
    readonly measuredLeftDaN: Force;
    readonly measuredRightDaN: Force;
    readonly angleDegrees: number | null;
    readonly labelReference: string;
    readonly measurementReference: string;
  };
  readonly anchors: { readonly capacityDaN: Force; readonly count: number | null; readonly reference: string };
  readonly minimum: { readonly straps: number | null; readonly reference: string };
  readonly confirmations: {
    readonly roadMode: boolean;
    readonly rigidBody: boolean;
    readonly fullBaseContact: boolean;
    readonly packagingAndEdges: boolean;
    readonly independentAnchors: boolean;
    readonly symmetricPaths: boolean;
    readonly forwardToClosedEnd: boolean;
  };
}

export interface SecuringData {
  readonly version: 1;
  readonly epoch: string;
  readonly cases: readonly SecuringCase[];
}

export interface FleetComparison {
  readonly presetIds: readonly string[];
  readonly maxVehicles: number;
  readonly objective: 'units' | 'cost';
  readonly rates: Readonly<Record<string, number>>;
  readonly currency: string;
  readonly rateDate: string;
}

export interface CatalogReference {
  readonly organizationId: string;
  readonly entryId: string;
  readonly version: number;
}

export interface Project {
  readonly unitIdentifiers?: UnitIdentifiers;
  readonly securing?: SecuringData;
  readonly id: string;
  readonly name: string;
  readonly reference: string;
  readonly origin: string;
  readonly destination: string;
  readonly updatedAt: string;
  readonly fleetComparison?: FleetComparison;
  readonly unitSystem?: 'metric' | 'imperial';
  readonly documentLanguage?: Locale;
  readonly documentSecondaryLanguage?: Locale;
  readonly cargo: readonly CargoItem[];
  readonly catalogReferences?: Readonly<Record<string, CatalogReference>>;
  readonly equipment: Equipment;
  readonly strategy: 'compact' | 'balanced';
  readonly fixedPlacements?: readonly Placement[];
  readonly containers?: readonly Equipment[];
  readonly distribution?: 'volume' | 'weight' | 'combined';
  readonly balanceCenter?: boolean;
  readonly floorFirst?: boolean;
  readonly orderMode?: 'auto' | 'list';
  readonly planningNotes?: readonly string[];
  readonly clearances?: Clearances;
  readonly loadingMode?: 'geometry' | 'straight';
  readonly handlingLift?: number;
  readonly stabilityAcceleration?: number;
}

// ---- analysis and search results (computed on demand, never stored) --------------------

export interface ContainerStatistics {
  readonly volume: number;
  readonly fill: number;
  readonly mass: number;
  readonly unknown: number;
  readonly center: Point3 | null;
  readonly weightFill: number | null;
}

export interface QualityIssue {
  readonly code: 'loading' | 'roll' | 'tipping' | 'bearing-unknown' | 'pressure';
  readonly unitId: string;
  readonly detail: EngineMessage;
}

export interface LayoutQuality {
  readonly placed: number;
  readonly unplaced: number;
  readonly unknownMass: number;
  readonly centerHeight: number | null;
  readonly stacked: number;
  readonly stackedMass: number | null;
  readonly balanceError: number | null;
  readonly largestFloorRectangle: number;
  readonly freeFloor: number;
  readonly loadingBlocked: number;
  readonly issues: readonly QualityIssue[];
  readonly assumptions: readonly EngineMessage[];
}

/** A title or reason as the engine gives it: a message, or a text already composed. */
export type EngineText = EngineMessage | string;

export interface LayoutCandidate {
  readonly id: string;
  readonly title: EngineText;
  readonly plan: Plan;
  readonly quality: LayoutQuality;
}

export interface LayoutAlternatives {
  readonly fingerprint: string;
  readonly candidates: readonly LayoutCandidate[];
  readonly attempts: number;
  readonly duration: number;
  readonly baseline: LayoutQuality;
}

export interface AxleLoadRow {
  readonly key: 'front' | 'rear' | 'body-gross' | 'tractor-front' | 'tractor-rear' | 'tractor-gross' | 'combination-gross';
  readonly label: EngineText;
  readonly loadKg: number | null;
  readonly limitKg: number | null;
  readonly reserveKg: number | null;
  readonly status: 'ok' | 'near' | 'over' | 'uplift' | 'unknown';
}

export interface AxleLoadResult {
  readonly container: number;
  readonly kind: AxleModel['kind'] | null;
  readonly status: 'not-configured' | 'invalid' | 'incomplete' | 'calculated';
  readonly reason: EngineText | null;
  readonly cargoMass: number | null;
  readonly grossMass: number | null;
  readonly rows: readonly AxleLoadRow[];
  readonly warnings: readonly EngineText[];
}

export interface AxleCandidate {
  readonly id: 'axle-balanced';
  readonly title: EngineText;
  readonly plan: Plan;
  readonly axles: readonly AxleLoadResult[];
}

export interface AxleOptimization {
  readonly fingerprint: string;
  readonly baseline: readonly AxleLoadResult[];
  readonly candidates: readonly AxleCandidate[];
  readonly attempts: number;
  readonly duration: number;
  readonly reason?: EngineText | null;
}

export interface ContainerBalanceHalf {
  readonly minKg: number;
  readonly maxKg: number;
  readonly minPercent: number | null;
  readonly maxPercent: number | null;
}

export interface ContainerBalanceRow {
  readonly key: 'longitudinal' | 'transverse' | 'vertical' | 'half-mass';
  readonly value: number | null;
  readonly limit: number | null;
  readonly status: 'within' | 'over' | 'unknown' | 'not-set';
}

/** The balance check of one vehicle; never a failure, a refusal is a status and a reason. */
export interface ContainerBalanceResult {
  readonly container: number;
  readonly status: 'invalid' | 'stale' | 'empty' | 'incomplete' | 'calculated';
  readonly reason: EngineMessage | null;
  readonly configured: boolean;
  readonly profile: ContainerBalanceProfile['profile'] | null;
  readonly reference: string | null;
  readonly sourceUrl: string | null;
  readonly placed: number;
  readonly unplaced: number;
  readonly unknownMass: number;
  readonly knownMass: number;
  readonly cargoMass: number | null;
  readonly cargoCenter: Point3 | null;
  /** % of the body's length, width and height. */
  readonly normalizedCenter: Point3 | null;
  readonly offsets: { readonly longitudinal: number; readonly transverse: number } | null;
  readonly grossMass: number | null;
  readonly grossCenter: Point3 | null;
  readonly halves: { readonly front: ContainerBalanceHalf; readonly rear: ContainerBalanceHalf; readonly crossingMass: number };
  readonly rows: readonly ContainerBalanceRow[];
  readonly uniformDensityAssumed: boolean;
}

/** One way a row may stand: its extent along the body axes. */
export interface OrientedSize {
  readonly length: number;
  readonly width: number;
  readonly height: number;
  readonly cylinderAxis?: 'x' | 'y' | 'z';
  readonly orientationCode?: string;
}

// ---- layout history ---------------------------------------------------------------------

export interface HistoryEntry {
  /** UUID text. */
  readonly id: string;
  readonly number: number;
  /** ISO 8601 time. */
  readonly createdAt: string;
  /** A source text, translated when shown. */
  readonly reason: string;
  readonly project: Project;
  /** Only when it verified against `project`. */
  readonly plan?: Plan;
  readonly restoredFrom?: string;
}

export interface LayoutHistory {
  readonly entries: readonly HistoryEntry[];
  /** Always the last entry. */
  readonly currentId: string;
  readonly anchorId?: string;
}

/** What one change adds to a history: entries to append, and how many of the oldest non-anchor entries go. */
export interface HistoryAppend {
  readonly append: readonly HistoryEntry[];
  readonly drop: number;
}

// ---- securing and unit codes --------------------------------------------------------------

export type SecuringDirectionKey = 'forward' | 'rearward' | 'left' | 'right';

export interface SecuringBinding {
  readonly epoch: string;
  readonly physicalDigest: string;
}

export interface SecuringDirectionResult {
  readonly key: SecuringDirectionKey;
  readonly coefficient: number;
  readonly safetyFactor: number;
  readonly tippingLeverCm: number | null;
  readonly cgHeightCm: number | null;
  /** Null when unknown. */
  readonly stable: boolean | null;
  readonly demandDaN: number | null;
  readonly rawStraps: number | null;
  readonly slidingStraps: number | null;
}

export interface SecuringCaseResult {
  readonly caseId: string;
  readonly unitId: string;
  readonly status: 'incomplete' | 'unsupported' | 'stale' | 'reference-calculated';
  readonly container: number | null;
  readonly sourceReference: string;
  readonly sourceUrl: string;
  readonly candidateCount: number | null;
  readonly referenceCount: number | null;
  readonly reasons: readonly EngineMessage[];
  readonly missing: readonly EngineMessage[];
  readonly massKg: number | null;
  readonly creditedPretensionDaN: number | null;
  readonly perStrapFrictionDaN: number | null;
  readonly localCenter: Point3 | null;
  readonly directions: readonly SecuringDirectionResult[];
  readonly requiredAnchorCount: number | null;
}

/** The built-in top-over lashing profile, the securing limits and the panel's texts by role (source texts). */
export interface SecuringReference {
  readonly profile: {
    readonly id: 'iru-2014-road-top-over';
    readonly reference: string;
    /** Shown as a link; opened only through the host. */
    readonly sourceUrl: string;
    readonly gravity: number;
    readonly verticalCoefficient: number;
    readonly minAngleDegrees: number;
    readonly maxAngleDegrees: number;
    readonly directions: readonly {
      readonly key: SecuringDirectionKey;
      readonly coefficient: number;
      readonly safetyFactor: number;
    }[];
  };
  readonly limits: { readonly cases: number; readonly referenceStraps: number; readonly anchors: number; readonly forceDaN?: number };
  readonly texts: Readonly<Record<string, string>>;
}

export type UnitCodeResult =
  | { readonly status: 'valid'; readonly kind: UnitBinding['kind']; readonly value: string }
  | { readonly status: 'invalid'; /** Source text. */ readonly reason: string };

export interface UnitIdentifierLimits {
  readonly maxBindings: number;
  readonly maxValueLength: number;
  readonly maxScanLength: number;
  readonly maxUnitIdLength: number;
}

/** Bounds of stored fleet settings. */
export interface FleetComparisonLimits {
  readonly maxPresetIds: number;
  readonly maxVehicles: number;
  readonly maxRates: number;
  readonly maxRateCents: number;
  readonly maxKeyLength: number;
}

// ---- transport catalogue ------------------------------------------------------------------

export interface TransportCatalogEntry {
  readonly equipment: Equipment;
  /** "road" or a sea category. */
  readonly category: string;
  readonly status: 'typical' | 'reference';
  readonly sourceIds: readonly string[];
  /** Source text. */
  readonly note: string;
}

export interface CatalogSource {
  readonly id: string;
  readonly title: string;
  /** YYYY-MM-DD */
  readonly checkedOn: string;
  /** Shown as text or opened through the host's external-link command. */
  readonly url: string;
}

/** The whole catalogue: entries, every body preset (the custom body too), the preset ids and the sources. */
export interface TransportCatalog {
  readonly catalog: readonly TransportCatalogEntry[];
  readonly presets: readonly Equipment[];
  readonly presetIds: readonly string[];
  readonly sources: readonly CatalogSource[];
}

export interface AiTransportPreset {
  readonly id: string;
  readonly name: string;
  readonly lengthCm: number;
  readonly widthCm: number;
  readonly heightCm: number;
  readonly doorWidthCm: number;
  readonly doorHeightCm: number;
  readonly payloadKg: number;
}

/** The texts the tutorial project is made with, in the user's language. */
export interface TutorialTexts {
  readonly name: string;
  readonly cargo: string;
  readonly note: string;
}

// ---- small record helpers that need no engine ------------------------------------------

/** The body of vehicle `index`: its `containers` entry when there is one, else `equipment`. */
export function containerAt(project: Project, index: number): Equipment {
  return project.containers?.[index] ?? project.equipment;
}

/** m³ of one unit of the row. */
export function unitVolume(row: CargoItem): number {
  const cm3 = row.shape === 'cylinder' ? Math.PI * (row.length / 2) ** 2 * row.height : row.length * row.width * row.height;
  return cm3 / 1_000_000;
}

/** kg counted in mass sums: the weight, else a pallet's known weight, else 0. */
export function knownMass(row: CargoItem): number {
  return knownUnitWeight(row) ?? 0;
}

/** kg of one unit: the weight, else a pallet's known weight; null when neither is known. */
export function knownUnitWeight(row: CargoItem): number | null {
  return row.weight ?? row.pallet?.knownWeight ?? null;
}

/** Inner volume of all the project's vehicles, m³. */
export function projectCapacity(project: Project): number {
  let cm3 = 0;
  for (let index = 0; index < project.equipment.count; index++) {
    const body = containerAt(project, index);
    cm3 += body.length * body.width * body.height;
  }
  return cm3 / 1_000_000;
}

/** How freely a row may turn: buckets stand; rolls and boxes by `rotation`, rolls else all, boxes else by `upright`. */
export function rotationKind(row: CargoItem): 'horizontal' | 'all' {
  if (row.shape === 'cylinder') return row.cylinderKind === 'roll' ? (row.rotation ?? 'all') : 'horizontal';
  return row.rotation ?? (row.upright ? 'horizontal' : 'all');
}

/** The kind of a row as shown (source text). */
export function cargoKindLabel(row: CargoItem): (typeof cargoKindLabels)[keyof typeof cargoKindLabels] {
  if (row.shape === 'box') return cargoKindLabels.box;
  return row.cylinderKind === 'roll' ? cargoKindLabels.roll : cargoKindLabels.bucket;
}

const cargoKindLabels = {
  box: msg('Прямоугольный'),
  roll: msg('Рулон'),
  bucket: msg('Ведро'),
} as const;

// The languages a project's documents may be written in (the Locale type's members).
const documentLanguages: readonly unknown[] = [
  'en',
  'ru',
  'zh-CN',
  'es',
  'de',
  'pl',
  'uk',
  'ro',
  'lt',
  'nb',
  'nl',
  'fr',
] satisfies Locale[];
const isLocale = (value: unknown): value is Locale => documentLanguages.includes(value);

/** The language the project's documents are written in. */
export function documentLanguageOf(project: Project, fallback: Locale): Locale {
  return isLocale(project.documentLanguage) ? project.documentLanguage : fallback;
}

/** The second language of bilingual documents, when one is set and differs from the first. */
export function documentSecondaryLanguageOf(project: Project, language: Locale): Locale | undefined {
  const second = project.documentSecondaryLanguage;
  return isLocale(second) && second !== language ? second : undefined;
}

/** A plan made without floor-first placement while the project asks for it must be recalculated. */
export function isFloorFirstPlanStale(project: Project, plan: Plan): boolean {
  return project.floorFirst !== false && plan.floorFirst !== true;
}

/** Like isFloorFirstPlanStale, false when there is no plan. */
export function floorPriorityMismatch(project: Project, plan: Plan | null | undefined): boolean {
  return plan != null && isFloorFirstPlanStale(project, plan);
}

// ---- fleet selection -----------------------------------------------------------------

/** A fleet search's options as the planner sends them; the engine checks and normalises them. */
export interface FleetSearchOptions {
  readonly presetIds: readonly string[];
  readonly maxVehicles: number;
  readonly objective: 'units' | 'cost';
  /** Vehicle key (fleetVehicleKey) → amount per vehicle. */
  readonly rates: Readonly<Record<string, number>>;
  readonly currency: 'EUR' | 'USD';
  /** YYYY-MM-DD */
  readonly rateDate: string;
}

/** Budgets below the engine's defaults (36 packings, 12,000 ms). */
export interface FleetSearchBudget {
  readonly maxAttempts?: number;
  readonly maxTimeMs?: number;
}

export interface FleetSearchProgress {
  /** Packings started, the current one included. */
  readonly attempts: number;
  /** The most packings the search can need. */
  readonly total: number;
}

export interface FleetCandidate {
  /** "current", or the preset id, a hyphen and the vehicle count. */
  readonly id: string;
  readonly project: Project;
  readonly plan: Plan;
  readonly vehicleCount: number;
  readonly placed: number;
  readonly unplaced: number;
  /** Placed volume, % of the summed body volume. */
  readonly fill: number;
  /** Sum of the vehicles' rates; null when a vehicle has none. */
  readonly transportCost: number | null;
  readonly current: boolean;
  readonly pareto: boolean;
}

export interface FleetSearchError {
  /** "current" for the current equipment. */
  readonly presetId: string;
  readonly count: number;
  /** Source text. */
  readonly reason: string;
}

export interface FleetSearchResult {
  readonly fingerprint: string;
  readonly candidates: readonly FleetCandidate[];
  readonly attempts: number;
  readonly duration: number;
  readonly limited: boolean;
  readonly errors: readonly FleetSearchError[];
  /** The options as checked, amounts rounded to cents. */
  readonly options: FleetComparison;
}

// ---- palletizing -----------------------------------------------------------------------

export interface PalletizeOptions {
  readonly selectedCargoIds: readonly string[];
  readonly spec: PalletSpec;
  /** One group per unload order instead of one per row. */
  readonly mixed?: boolean;
}

export interface PalletizeResult {
  /** The project's new cargo list; the list as received when anything is unplaced. */
  readonly cargo: readonly CargoItem[];
  /** The new pallet rows. */
  readonly pallets: readonly CargoItem[];
  /** Reasons are source texts. */
  readonly unplaced: readonly UnplacedUnit[];
  /** Source texts. */
  readonly warnings: readonly string[];
  /** JSON text of the project the run was asked for, to compare with the project when applying. */
  readonly sourceProject: string;
  readonly sourceUnits: number;
  readonly duration: number;
}

export interface PalletPreset {
  readonly id: 'eur12080' | 'metric120100' | 'us4840';
  readonly name: string;
  readonly spec: PalletSpec;
}

export interface PalletCenterOffset {
  /** Deck centre (z 0). */
  readonly target: Point3;
  /** The pallet's centre of gravity in plan, or null when a mass is unknown. */
  readonly center: Point3 | null;
  readonly offset: Point3 | null;
}

// ---- manual editing --------------------------------------------------------------------

/** The numeric members of a unit's box that a manual edit may change. */
export type ManualBoxNumber = 'x' | 'y' | 'z' | 'length' | 'width' | 'height';

/** The wished change of one unit: only the members present on the object itself are taken. */
export interface BoxChange {
  readonly x?: number;
  readonly y?: number;
  readonly z?: number;
  readonly length?: number;
  readonly width?: number;
  readonly height?: number;
  readonly cylinderAxis?: 'x' | 'y' | 'z';
  readonly orientationCode?: string;
}

/** The whole box of one edited unit, as applyManualMove takes it. */
export interface ManualBox {
  readonly x: number;
  readonly y: number;
  readonly z: number;
  readonly length: number;
  readonly width: number;
  readonly height: number;
  readonly cylinderAxis?: 'x' | 'y' | 'z';
  readonly orientationCode?: string;
}

/** Free space round a placed unit in its vehicle's body, cm; negative when it reaches outside. */
export interface UnitClearances {
  readonly back: number;
  readonly front: number;
  readonly left: number;
  readonly right: number;
  readonly floor: number;
  readonly ceiling: number;
}

/** The answer of every manual edit check. */
export interface ManualEditResult {
  /**
   * The unit concerned: on success as it stands in the new plan (a removal:
   * its old placement); on failure the wished position (a removal: its
   * current placement); null when there is no unit to show.
   */
  readonly placement: Placement | null;
  /** The new plan on success. */
  readonly result: Plan | null;
  /** Null on success, else the message as text (several validation messages joined by line breaks). */
  readonly error: string | null;
  readonly valid: boolean;
  /** Whether the answer differs from the current plan. */
  readonly changed: boolean;
}

// ---- AI proposals --------------------------------------------------------------------

/**
 * A reply of the assistant as the model gave it. Outside input: the engine's
 * strict reader decides what it is; the interface passes it on unchanged.
 */
export type AssistantReply = Readonly<Record<string, unknown>>;

/** A project with the plan that belongs to it. */
export interface PlanState {
  readonly project: Project;
  readonly plan: Plan;
}

/**
 * One line of what a proposal changes: a catalogue message with its
 * parameters (those named in `translated` are catalogue keys themselves), or
 * a field or setting line in parts; `text` is its source text.
 */
export interface AiChangeLine {
  readonly text: string;
  readonly key?: string;
  readonly params?: Readonly<Record<string, string>>;
  readonly [member: string]: unknown;
}

export interface AiApplyResult {
  readonly project: Project;
  readonly plan: Plan;
  readonly changes: readonly AiChangeLine[];
  readonly changedUnits: number;
  readonly before: LayoutQuality;
  readonly after: LayoutQuality;
}
