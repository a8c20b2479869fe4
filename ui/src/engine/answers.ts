// Strict shapes of the engine's answers, checked before the facade hands
// them on: an engine build whose answer drifted from these types fails at the
// crossing with the operation's name, not later in a view. Planning records
// inside an answer (projects, plans, cargo rows, settings) were written by the
// engine from its own checked records, so they are taken as objects here;
// their meaning and schemas stay the engine's.
import * as z from 'zod';
import { EngineFailure } from './runtime';
import type {
  AiApplyResult,
  AxleLoadResult,
  AxleModel,
  AxleOptimization,
  CargoItem,
  CatalogSource,
  ContainerBalanceProfile,
  ContainerBalanceResult,
  ContainerStatistics,
  EngineMessage,
  Equipment,
  FleetComparison,
  FleetComparisonLimits,
  FleetSearchResult,
  HistoryAppend,
  LayoutAlternatives,
  LayoutHistory,
  LayoutQuality,
  OrientedSize,
  PalletCenterOffset,
  PalletizeResult,
  PalletPreset,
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
  TransportCatalogEntry,
  AiTransportPreset,
  UnitCodeResult,
  UnitIdentifierLimits,
} from './records';

// The page's policy forbids generated code; zod must interpret, not compile.
z.config({ jitless: true });
// Each shape is built the first time an answer of it is read (z.lazy): the
// engine's facade comes with the program's entry, and building every shape
// there held the start-up for tens of milliseconds.

const isObject = (value: unknown): boolean => typeof value === 'object' && value !== null && !Array.isArray(value);
/** A record the engine wrote from its own checked value. */
const record = <T>() => z.custom<T>(isObject, 'expected a record');

const num = z.number();
const count = z.number().int().nonnegative();
const nullableNum = num.nullable();
const point: z.ZodType<Point3> = z.lazy(() => z.strictObject({ x: num, y: num, z: num }));

export const engineMessage: z.ZodType<EngineMessage> = z.lazy(() =>
  z.strictObject({
    key: z.string(),
    params: z.record(z.string(), z.union([z.string(), num])).exactOptional(),
  }),
);
/** A message as validation gives it: also whether it is rendered, and its text. */
const validationMessage = z.lazy(() =>
  z.strictObject({
    key: z.string(),
    params: z.record(z.string(), z.union([z.string(), num])).exactOptional(),
    rendered: z.boolean().exactOptional(),
    text: z.string().exactOptional(),
  }),
);
/** A message with its text (refusals of single operations): the source text, or the rendering of a rendered one. */
const textedMessage = z.lazy(() =>
  z.strictObject({
    key: z.string(),
    params: z.record(z.string(), z.union([z.string(), num])).exactOptional(),
    rendered: z.boolean().exactOptional(),
    text: z.string(),
  }),
);
const engineText = z.lazy(() => z.union([engineMessage, z.string()]));

export const answers = {
  messages: z.lazy(() => z.strictObject({ messages: z.array(validationMessage) })),
  valid: z.lazy(() => z.strictObject({ valid: z.boolean() })),
  /** A record's check answers as another engine instance hands them over (PlanningEngine.checkAnswers). */
  checks: z.lazy(() => z.strictObject({
    messages: z.array(validationMessage),
    fingerprint: z.string().exactOptional(),
    valid: z.boolean().exactOptional(),
  })),
  fingerprint: z.lazy(() => z.strictObject({ fingerprint: z.string(), text: z.string() })),
  matches: z.lazy(() => z.strictObject({ matches: z.boolean() })),
  key: z.lazy(() => z.strictObject({ key: z.string() })),
  total: z.lazy(() => z.strictObject({ total: count })),
  planOrMessage: z.lazy(() => z.union([
    z.strictObject({ plan: record<Plan>() }),
    z.strictObject({ message: textedMessage }),
  ])),
  planOrMessages: z.lazy(() => z.union([
    z.strictObject({ plan: record<Plan>() }),
    z.strictObject({ messages: z.array(engineMessage) }),
  ])),
  fitsAt: z.lazy(() => z.strictObject({ fits: z.boolean(), rules: z.boolean(), supported: z.boolean(), withinBody: z.boolean() })),
  supports: z.lazy(() => z.strictObject({ supported: z.boolean(), supporters: z.array(z.string()) })),
  limits: z.lazy(() => z.strictObject({
    maxProjectUnits: count,
    maxCargoRows: count,
    maxGeneralSolverUnits: count,
    homogeneousMinQuantity: count,
  }) satisfies z.ZodType<PlanningLimits>),
  catalog: z.lazy(() => z.array(z.strictObject({ key: z.string(), rendered: z.boolean(), en: z.string(), params: z.array(z.string()).exactOptional() }))),
} as const;

export const statistics: z.ZodType<ContainerStatistics> = z.lazy(() =>
  z.strictObject({
    volume: num,
    fill: num,
    mass: num,
    unknown: count,
    center: point.nullable(),
    weightFill: nullableNum,
  }),
);

export const layoutQuality: z.ZodType<LayoutQuality> = z.lazy(() =>
  z.strictObject({
    placed: count,
    unplaced: count,
    unknownMass: count,
    centerHeight: nullableNum,
    stacked: count,
    stackedMass: nullableNum,
    balanceError: nullableNum,
    largestFloorRectangle: num,
    freeFloor: num,
    loadingBlocked: count,
    issues: z.array(
      z.strictObject({
        code: z.enum(['loading', 'roll', 'tipping', 'bearing-unknown', 'pressure']),
        unitId: z.string(),
        detail: engineMessage,
      }),
    ),
    assumptions: z.array(engineMessage),
  }),
);

export const axleLoads: z.ZodType<AxleLoadResult> = z.lazy(() =>
  z.strictObject({
    container: count,
    kind: z.enum(['semitrailer', 'rigid', 'trailer']).nullable(),
    status: z.enum(['not-configured', 'invalid', 'incomplete', 'calculated']),
    reason: engineText.nullable(),
    cargoMass: nullableNum,
    grossMass: nullableNum,
    rows: z.array(
      z.strictObject({
        key: z.enum(['front', 'rear', 'body-gross', 'tractor-front', 'tractor-rear', 'tractor-gross', 'combination-gross']),
        label: engineText,
        loadKg: nullableNum,
        limitKg: nullableNum,
        reserveKg: nullableNum,
        status: z.enum(['ok', 'near', 'over', 'uplift', 'unknown']),
      }),
    ),
    warnings: z.array(engineText),
  }),
);

const refusal = z.lazy(() => z.strictObject({ messages: z.array(engineMessage) }));

export const alternatives: z.ZodType<LayoutAlternatives | { messages: EngineMessage[] }> = z.lazy(() =>
  z.union([
    z.strictObject({
      fingerprint: z.string(),
      candidates: z.array(z.strictObject({ id: z.string(), title: engineText, plan: record<Plan>(), quality: layoutQuality })),
      attempts: count,
      duration: num,
      baseline: layoutQuality,
    }),
    refusal,
  ]),
);

export const axleOptimization: z.ZodType<AxleOptimization | { messages: EngineMessage[] }> = z.lazy(() =>
  z.union([
    z.strictObject({
      fingerprint: z.string(),
      baseline: z.array(axleLoads),
      candidates: z.array(
        z.strictObject({ id: z.literal('axle-balanced'), title: engineText, plan: record<Plan>(), axles: z.array(axleLoads) }),
      ),
      attempts: count,
      duration: num,
      reason: engineText.nullable().exactOptional(),
    }),
    refusal,
  ]),
);

export const fleetSearch: z.ZodType<FleetSearchResult> = z.lazy(() =>
  z.strictObject({
    fingerprint: z.string(),
    candidates: z.array(
      z.strictObject({
        id: z.string(),
        project: record<Project>(),
        plan: record<Plan>(),
        vehicleCount: count,
        placed: count,
        unplaced: count,
        fill: num,
        transportCost: nullableNum,
        current: z.boolean(),
        pareto: z.boolean(),
      }),
    ),
    attempts: count,
    duration: num,
    limited: z.boolean(),
    errors: z.array(z.strictObject({ presetId: z.string(), count: count, reason: z.string() })),
    options: record<FleetComparison>(),
  }),
);

export const settings = z.lazy(() => z.strictObject({ settings: record<FleetComparison>() }));

const palletSpec = record<PalletPreset['spec']>();
export const palletPresets: z.ZodType<PalletPreset[]> = z.lazy(() =>
  z.array(
    z.strictObject({ id: z.enum(['eur12080', 'metric120100', 'us4840']), name: z.string(), spec: palletSpec }),
  ),
);

export const palletOffset: z.ZodType<PalletCenterOffset> = z.lazy(() =>
  z.strictObject({
    target: point,
    center: point.nullable(),
    offset: point.nullable(),
  }),
);

export const palletize: z.ZodType<{ result: PalletizeResult } | { messages: { key: string; text: string }[] }> = z.lazy(() =>
  z.union([
    z.strictObject({
      result: z.strictObject({
        cargo: z.array(record<CargoItem>()),
        pallets: z.array(record<CargoItem>()),
        unplaced: z.array(z.strictObject({ cargoId: z.string(), instance: count, reason: z.string() })),
        warnings: z.array(z.string()),
        sourceProject: z.string(),
        sourceUnits: count,
        duration: num,
      }),
    }),
    z.strictObject({ messages: z.array(textedMessage) }),
  ]),
);

export const aiApply: z.ZodType<{ result: AiApplyResult } | { messages: EngineMessage[] }> = z.lazy(() =>
  z.union([
    z.strictObject({
      result: z.strictObject({
        project: record<Project>(),
        plan: record<Plan>(),
        // Change lines come in several forms (message, field, setting); each carries its source text.
        changes: z.array(z.looseObject({ text: z.string(), key: z.string().exactOptional() })),
        changedUnits: count,
        before: layoutQuality,
        after: layoutQuality,
      }),
    }),
    refusal,
  ]),
);

// ---- history -----------------------------------------------------------------------------

const historyEntry = z.lazy(() =>
  z.strictObject({
    id: z.string(),
    number: count,
    createdAt: z.string(),
    reason: z.string(),
    project: record<Project>(),
    plan: record<Plan>().exactOptional(),
    restoredFrom: z.string().exactOptional(),
  }),
);
const layoutHistory: z.ZodType<LayoutHistory> = z.lazy(() =>
  z.strictObject({
    entries: z.array(historyEntry),
    currentId: z.string(),
    anchorId: z.string().exactOptional(),
  }),
);
export const historyOrMessage = z.lazy(() =>
  z.union([
    z.strictObject({ history: layoutHistory }),
    z.strictObject({ message: textedMessage }),
  ]),
);
export const historyAppend: z.ZodType<HistoryAppend> = z.lazy(() =>
  z.strictObject({
    append: z.array(historyEntry),
    drop: count,
  }),
);

// ---- securing -----------------------------------------------------------------------------

export const securingData = record<SecuringData>();
export const securingCase = record<SecuringCase>();
export const project = record<Project>();

const direction = z.lazy(() =>
  z.strictObject({
    key: z.enum(['forward', 'rearward', 'left', 'right']),
    coefficient: num,
    safetyFactor: num,
    tippingLeverCm: nullableNum,
    cgHeightCm: nullableNum,
    stable: z.boolean().nullable(),
    demandDaN: nullableNum,
    rawStraps: nullableNum,
    slidingStraps: nullableNum,
  }),
);
export const securingResults: z.ZodType<SecuringCaseResult[]> = z.lazy(() =>
  z.array(
    z.strictObject({
      caseId: z.string(),
      unitId: z.string(),
      status: z.enum(['incomplete', 'unsupported', 'stale', 'reference-calculated']),
      container: count.nullable(),
      sourceReference: z.string(),
      sourceUrl: z.string(),
      candidateCount: count.nullable(),
      referenceCount: count.nullable(),
      reasons: z.array(engineMessage),
      missing: z.array(engineMessage),
      massKg: nullableNum,
      creditedPretensionDaN: nullableNum,
      perStrapFrictionDaN: nullableNum,
      localCenter: point.nullable(),
      directions: z.array(direction),
      requiredAnchorCount: count.nullable(),
    }),
  ),
);
const binding: z.ZodType<SecuringBinding> = z.lazy(() => z.strictObject({ epoch: z.string(), physicalDigest: z.string() }));
export const bindingOrMessage = z.lazy(() =>
  z.union([
    z.strictObject({ binding }),
    z.strictObject({ message: textedMessage }),
  ]),
);
export const securingReference: z.ZodType<SecuringReference> = z.lazy(() =>
  z.strictObject({
    profile: z.strictObject({
      id: z.literal('iru-2014-road-top-over'),
      reference: z.string(),
      sourceUrl: z.string(),
      gravity: num,
      verticalCoefficient: num,
      minAngleDegrees: num,
      maxAngleDegrees: num,
      directions: z.array(
        z.strictObject({ key: z.enum(['forward', 'rearward', 'left', 'right']), coefficient: num, safetyFactor: num }),
      ),
    }),
    limits: z.strictObject({ cases: count, referenceStraps: count, anchors: count, forceDaN: num.exactOptional() }),
    texts: z.record(z.string(), z.string()),
  }),
);

// ---- codes, catalogue, seeds and small records ------------------------------------------------

export const unitCode: z.ZodType<UnitCodeResult> = z.lazy(() =>
  z.union([
    z.strictObject({ status: z.literal('valid'), kind: z.enum(['sscc', 'barcode']), value: z.string() }),
    z.strictObject({ status: z.literal('invalid'), reason: z.string() }),
  ]),
);
export const recordLimits: z.ZodType<{ unitIdentifiers: UnitIdentifierLimits; fleetComparison: FleetComparisonLimits }> = z.lazy(() =>
  z.strictObject({
    unitIdentifiers: z.strictObject({ maxBindings: count, maxValueLength: count, maxScanLength: count, maxUnitIdLength: count }),
    fleetComparison: z.strictObject({ maxPresetIds: count, maxVehicles: count, maxRates: count, maxRateCents: count, maxKeyLength: count }),
  }),
);

const catalogEntry: z.ZodType<TransportCatalogEntry> = z.lazy(() =>
  z.strictObject({
    equipment: record<Equipment>(),
    category: z.string(),
    status: z.enum(['typical', 'reference']),
    sourceIds: z.array(z.string()),
    note: z.string(),
  }),
);
const catalogSource: z.ZodType<CatalogSource> = z.lazy(() =>
  z.strictObject({
    id: z.string(),
    title: z.string(),
    checkedOn: z.string(),
    url: z.string(),
  }),
);
export const catalogPresets = z.lazy(() =>
  z.strictObject({
    catalog: z.array(catalogEntry),
    presets: z.array(record<Equipment>()),
    presetIds: z.array(z.string()),
    sources: z.array(catalogSource),
  }),
);
export const catalogEntries = z.lazy(() => z.array(catalogEntry));
export const catalogEntryOrNull = z.lazy(() => catalogEntry.nullable());
export const aiPresets: z.ZodType<AiTransportPreset[]> = z.lazy(() =>
  z.array(
    z.strictObject({
      id: z.string(),
      name: z.string(),
      lengthCm: num,
      widthCm: num,
      heightCm: num,
      doorWidthCm: num,
      doorHeightCm: num,
      payloadKg: num,
    }),
  ),
);

export const orientations = z.lazy(() =>
  z.strictObject({
    rule: z.enum(['horizontal', 'all']),
    allowed: z.array(
      z.strictObject({
        length: num,
        width: num,
        height: num,
        cylinderAxis: z.enum(['x', 'y', 'z']).exactOptional(),
        orientationCode: z.string().exactOptional(),
      }) satisfies z.ZodType<OrientedSize>,
    ),
    signed: z.array(z.unknown()),
    placementAllowed: z.boolean().exactOptional(),
    massCenter: point.exactOptional(),
  }),
);

export const cargoItem = record<CargoItem>();
export const palette = z.lazy(() => z.array(z.string()).length(10));
export const projectOrMessage = z.lazy(() =>
  z.union([
    z.strictObject({ project: record<Project>() }),
    z.strictObject({ message: textedMessage }),
  ]),
);
export const axleModel = record<AxleModel>();
export const tractorModel = record<TractorModel>();
export const balanceProfile = record<ContainerBalanceProfile>();
export const balanceTexts = z.lazy(() => z.record(z.string(), z.string()));

const half = z.lazy(() => z.strictObject({ minKg: num, maxKg: num, minPercent: nullableNum, maxPercent: nullableNum }));
export const containerBalance: z.ZodType<ContainerBalanceResult> = z.lazy(() =>
  z.strictObject({
    container: count,
    status: z.enum(['invalid', 'stale', 'empty', 'incomplete', 'calculated']),
    reason: engineMessage.nullable(),
    configured: z.boolean(),
    profile: z.enum(['ctu-2014', 'custom']).nullable(),
    reference: z.string().nullable(),
    sourceUrl: z.string().nullable(),
    placed: count,
    unplaced: count,
    unknownMass: count,
    knownMass: num,
    cargoMass: nullableNum,
    cargoCenter: point.nullable(),
    normalizedCenter: point.nullable(),
    offsets: z.strictObject({ longitudinal: num, transverse: num }).nullable(),
    grossMass: nullableNum,
    grossCenter: point.nullable(),
    halves: z.strictObject({ front: half, rear: half, crossingMass: num }),
    rows: z.array(
      z.strictObject({
        key: z.enum(['longitudinal', 'transverse', 'vertical', 'half-mass']),
        value: nullableNum,
        limit: nullableNum,
        status: z.enum(['within', 'over', 'unknown', 'not-set']),
      }),
    ),
    uniformDensityAssumed: z.boolean(),
  }),
);

export const placement = record<Placement>();

/** The answer of `op` in its checked shape; an answer of another shape is an EngineFailure. */
export function readAnswer<T>(op: string, schema: z.ZodType<T>, value: unknown): T {
  const parsed = schema.safeParse(value);
  if (parsed.success) return parsed.data;
  const issue = parsed.error.issues[0];
  const where = issue === undefined || issue.path.length === 0 ? '' : ` at ${issue.path.join('.')}`;
  throw new EngineFailure(op, `unexpected answer${where}: ${issue?.message ?? 'wrong shape'}`);
}
