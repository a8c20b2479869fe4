// The shape and bounds the workspace snapshot declares. Planning records are
// declared down to their own members; their sub-records (axle model, balance
// profile, pallet, securing, unit codes, fleet settings, catalogue
// references) are the engine's, which reads them strictly when it checks the
// project. Every object is strict.
import * as z from 'zod';
import { isOneLine, productCodesSchema, RESERVED_KEYS } from '../engine';
import { supportedLocales } from '../i18n';
import { validateBranding } from '../shell';
import { engineRecord, identifier, int, num, text, timestamp } from './values';

export const language = z.enum(supportedLocales);
const view = z.enum(['perspective', 'top', 'side', 'door', 'firstPerson']);

export const equipmentSchema = z.strictObject({
  preset: z.string().max(200),
  name: text,
  length: num,
  width: num,
  height: num,
  doorWidth: num,
  doorHeight: num,
  payload: num,
  count: int,
  gap: num,
  floorPressureLimit: num.optional(),
  axles: engineRecord.optional(),
  containerBalance: engineRecord.optional(),
});

export const cargoItemSchema = z.strictObject({
  id: identifier,
  name: text,
  length: num,
  width: num,
  height: num,
  quantity: int,
  weight: num.nullable(),
  shape: z.enum(['box', 'cylinder']),
  color: z.string().max(20),
  upright: z.boolean(),
  stackable: z.boolean(),
  floorOnly: z.boolean(),
  note: text,
  maxTopLoad: num.nullable().optional(),
  unloadOrder: int.optional(),
  rotation: z.enum(['horizontal', 'all']).optional(),
  cylinderKind: z.enum(['bucket', 'roll']).optional(),
  massCenter: z.strictObject({ x: num, y: num, z: num }).optional(),
  bearingArea: num.optional(),
  pallet: engineRecord.optional(),
});

const placementSchema = z.strictObject({
  unitId: z.string().min(1).max(420),
  cargoId: identifier,
  instance: int,
  container: int,
  x: num,
  y: num,
  z: num,
  length: num,
  width: num,
  height: num,
  step: int.min(1).max(2500),
  cylinderAxis: z.enum(['x', 'y', 'z']).optional(),
  orientationCode: z.string().max(40).optional(),
});

export const planSchema = z.strictObject({
  placements: z.array(placementSchema).max(2500),
  unplaced: z.array(z.strictObject({ cargoId: identifier, instance: int, reason: text })).max(2500),
  fingerprint: z.string().max(52_428_800),
  duration: num.min(0),
  floorFirst: z.boolean().optional(),
});

/** One saved planning wish, bounded as the engine bounds it. */
export const planningNote = z.string().max(500);

export const projectSchema = z.strictObject({
  unitIdentifiers: engineRecord.optional(),
  securing: engineRecord.optional(),
  id: identifier,
  name: text,
  reference: text,
  origin: text,
  destination: text,
  updatedAt: timestamp,
  fleetComparison: engineRecord.optional(),
  unitSystem: z.enum(['metric', 'imperial']).optional(),
  documentLanguage: language.optional(),
  documentSecondaryLanguage: language.optional(),
  cargo: z.array(cargoItemSchema).max(500),
  catalogReferences: engineRecord.optional(),
  equipment: equipmentSchema,
  strategy: z.enum(['compact', 'balanced']),
  fixedPlacements: z.array(placementSchema).max(2500).optional(),
  containers: z.array(equipmentSchema).max(10).optional(),
  distribution: z.enum(['volume', 'weight', 'combined']).optional(),
  balanceCenter: z.boolean().optional(),
  floorFirst: z.boolean().optional(),
  orderMode: z.enum(['auto', 'list']).optional(),
  planningNotes: z.array(planningNote).max(20).optional(),
  clearances: z.strictObject({ wall: num, ceiling: num, door: num }).optional(),
  loadingMode: z.enum(['geometry', 'straight']).optional(),
  handlingLift: num.optional(),
  stabilityAcceleration: num.optional(),
});

/** A history entry without its project and plan, which are checked one by one (and remembered). */
export const historyEntrySchema = z.strictObject({
  id: identifier,
  number: int.min(1),
  createdAt: timestamp,
  reason: text,
  project: engineRecord,
  plan: engineRecord.optional(),
  restoredFrom: identifier.optional(),
});

/** A history without its entries, which are checked one by one (and remembered). */
export const historyFrame = z.strictObject({
  entries: z.array(engineRecord).min(1).max(20_000),
  currentId: identifier,
  anchorId: identifier.optional(),
});

const oneLine = z
  .string()
  .min(1)
  .max(200)
  .refine((value) => isOneLine(value) && !RESERVED_KEYS.has(value));

const catalogIdentity = z
  .record(
    oneLine,
    z.strictObject({
      productId: oneLine,
      codes: productCodesSchema(),
    }),
  )
  .refine((map) => Object.keys(map).length <= 20_000, 'too many entries');

const branding = z.custom<object>((value) => {
  try {
    validateBranding(value);
    return true;
  } catch {
    return false;
  }
}, 'invalid branding');

/** The workspace without its projects, catalogue items, plans and histories. */
export const workspaceFrame = z.strictObject({
  version: z.literal(1),
  projects: z.array(engineRecord).min(1).max(1000),
  activeId: identifier,
  catalog: z.array(engineRecord).max(20_000),
  plans: z.record(identifier, engineRecord),
  histories: z.record(identifier, engineRecord).optional(),
  branding: branding.optional(),
  catalogIdentity: catalogIdentity.optional(),
});

export const preferencesSchema = z.strictObject({
  language,
  view: view.optional(),
  mode: z.enum(['3d', 'plan']).optional(),
  labels: z.boolean().optional(),
  measure: z.boolean().optional(),
  editorOpen: z.boolean().optional(),
  editorBuild: z.boolean().optional(),
  page: z.enum(['planner', 'projects', 'catalog', 'help']).optional(),
  tab: z.enum(['cargo', 'equipment', 'checks']).optional(),
  bin: int.min(0).max(9).optional(),
  editor: z
    .strictObject({
      view: view.optional(),
      step: z.union([z.literal(1), z.literal(5), z.literal(10), z.literal(25), z.literal(50)]).optional(),
      tool: z.enum(['move', 'surface']).optional(),
      mode: z.enum(['add', 'move']).optional(),
    })
    .optional(),
  plannerExperience: z.enum(['simple', 'full']).optional(),
});

export const WORKSPACE_FORMAT = 'tessmorvelle-workspace';

/** The snapshot without its workspace, whose frame and records are checked apart. */
export const snapshotFrame = z.strictObject({
  format: z.literal(WORKSPACE_FORMAT),
  schemaVersion: z.literal(1),
  workspaceId: identifier,
  createdAt: timestamp,
  updatedAt: timestamp,
  workspace: engineRecord,
  preferences: preferencesSchema,
  personalAI: z.strictObject({ settings: z.unknown(), conversations: z.unknown() }),
});

