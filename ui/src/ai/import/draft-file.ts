// The draft file an outside assistant prepares: strict at every level, read
// into the review's draft with its values in centimetres and kilograms.
import * as z from 'zod';
import { supportedLocales } from '../../i18n';
import { isOneLine, LONE_SURROGATE, productCodeSchema, productCodesSchema, RESERVED_KEYS } from '../../engine';
import { roundThousandth, type ImportDraft, type ImportItem, IMPORT_FIELDS, type LengthUnit, type MassUnit } from './draft';
import { IMPORT_TEXTS } from './texts';

export const DRAFT_FORMAT = 'quillabrandt-agent-proposal';
export const DRAFT_FILE_NAME = 'Quillabrandt-draft.json';
export const DRAFT_MAX_BYTES = 1_000_000;

export type DraftFileErrorCode = 'proposal_too_large' | 'proposal_not_json' | 'proposal_invalid';

const DRAFT_ERROR_TEXT: Record<DraftFileErrorCode, string> = {
  proposal_too_large: IMPORT_TEXTS.draftTooLarge,
  proposal_not_json: IMPORT_TEXTS.draftNotJson,
  proposal_invalid: IMPORT_TEXTS.draftInvalid,
};

export class DraftFileError extends Error {
  override readonly name = 'DraftFileError';
  constructor(
    readonly code: DraftFileErrorCode,
    /** The first schema issues, each "path: code". */
    readonly issues: readonly string[] = [],
  ) {
    super(DRAFT_ERROR_TEXT[code]);
  }
}

const BIDI_CONTROL = /[\u202A-\u202E\u2066-\u2069]/;
const CONTROL_BUT_LINES = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F]/;

/** A text of the file, before its bounds: no lone surrogate, no bidirectional control. */
const plainText = () =>
  z
    .string()
    .refine((value) => !LONE_SURROGATE.test(value), 'lone_surrogate')
    .refine((value) => !BIDI_CONTROL.test(value), 'bidi_control');
const text = (min: number, max: number) => plainText().min(min).max(max);
/** A name or note: lines may break, nothing else may control. */
const prose = (min: number, max: number) => text(min, max).refine((value) => !CONTROL_BUT_LINES.test(value), 'control_character');
const line = (min: number, max: number) =>
  text(min, max).refine(isOneLine, 'not_one_line');

// Built the first time a file is read, not while the program starts.
const draftFileSchema = z.lazy(() => {
  const length = z.strictObject({ value: z.number().gt(0).max(100_000), unit: z.enum(['cm', 'mm', 'm', 'in']) });
  const mass = z.strictObject({ value: z.number().gt(0).max(1_000_000), unit: z.enum(['kg', 'g', 'lb']) });
  // The workspace's product code record, its value also a text of the file.
  const codes = productCodesSchema(productCodeSchema(plainText()));

  const item = z
    .strictObject({
      itemId: z
        .string()
        .regex(/^[A-Za-z0-9_.-]{1,64}$/)
        .nullable(),
      name: prose(0, 300),
      length: length.nullable(),
      width: length.nullable(),
      height: length.nullable(),
      quantity: z.int().min(1).max(2500).nullable(),
      weight: mass.nullable(),
      maxTopLoad: mass.nullable(),
      shape: z.enum(['box', 'cylinder']),
      upright: z.boolean().nullable(),
      stackable: z.boolean().nullable(),
      floorOnly: z.boolean().nullable(),
      note: prose(0, 1000),
      codes,
      evidence: z
        .array(
          z
            .strictObject({
              field: z.enum(IMPORT_FIELDS),
              kind: z.enum(['quote', 'statement']),
              page: z.int().min(1).max(10_000).nullable(),
              quote: text(1, 600),
            })
            .refine((entry) => (entry.kind === 'quote') === (entry.page !== null), 'page_of_kind'),
        )
        .max(40),
      suggestions: z
        .array(z.strictObject({ packageId: line(1, 200), reason: z.enum(['code', 'name']) }))
        .max(5)
        .refine((list) => new Set(list.map((entry) => entry.packageId)).size === list.length, 'duplicate_package'),
      questions: z.array(text(1, 500)).max(10),
    })
    .refine(
      (row) =>
        row.shape !== 'cylinder' ||
        row.width === null ||
        (row.length !== null && row.width.value === row.length.value && row.width.unit === row.length.unit),
      'cylinder_width',
    );

  return z.strictObject({
    format: z.literal(DRAFT_FORMAT),
    schemaVersion: z.literal(1),
    producedAt: z.iso
      .datetime({ offset: true })
      .refine((value) => Number.isFinite(Date.parse(value)), 'not_a_time')
      .nullable(),
    producer: z.strictObject({ name: line(1, 80), version: line(1, 40).nullable() }),
    source: z.strictObject({
      kind: z.enum(['document', 'text', 'dictation', 'agent']),
      name: line(1, 200).nullable(),
      language: z.enum(supportedLocales).nullable(),
      digest: z
        .string()
        .regex(/^[0-9a-f]{64}$/)
        .nullable(),
    }),
    items: z.array(item).min(1).max(100),
    notes: z.array(prose(1, 500)).max(10),
    shipment: z.strictObject({ totalMass: mass.nullable() }).nullable(),
  });
});
type DraftFileItem = z.infer<typeof draftFileSchema>['items'][number];

const LENGTH_CM: Record<LengthUnit, number> = { cm: 1, mm: 0.1, m: 100, in: 2.54 };
const MASS_KG: Record<MassUnit, number> = { kg: 1, g: 0.001, lb: 0.45359237 };

/** A stated length in centimetres, rounded to 0.001. */
export const lengthCm = (value: { value: number; unit: LengthUnit } | null): number | null =>
  value === null ? null : roundThousandth(value.value * LENGTH_CM[value.unit]);
/** A stated mass in kilograms, rounded to 0.001. */
export const massKg = (value: { value: number; unit: MassUnit } | null): number | null =>
  value === null ? null : roundThousandth(value.value * MASS_KG[value.unit]);

/** The path of a reserved key anywhere in a parsed value, or null. */
function reservedKeyPath(value: unknown, path: string[]): string[] | null {
  if (value === null || typeof value !== 'object') return null;
  for (const [key, member] of Object.entries(value)) {
    if (RESERVED_KEYS.has(key)) return [...path, key];
    const found = reservedKeyPath(member, [...path, key]);
    if (found !== null) return found;
  }
  return null;
}

const issuePath = (path: readonly PropertyKey[]): string => (path.length === 0 ? '(root)' : path.map(String).join('.'));

function draftItem(row: DraftFileItem, index: number): ImportItem {
  const lengthValue = lengthCm(row.length);
  const lengths = [row.length, row.width, row.height].filter((entry) => entry !== null);
  const masses = [row.weight, row.maxTopLoad].filter((entry) => entry !== null);
  const converted = lengths.some((entry) => entry.unit !== 'cm') || masses.some((entry) => entry.unit !== 'kg');
  const warnings: string[] = [];
  if (converted) warnings.push(IMPORT_TEXTS.convertedUnits);
  if (row.evidence.some((entry) => entry.kind === 'quote')) warnings.push(IMPORT_TEXTS.draftUnverified);
  if (row.upright === null || row.stackable === null || row.floorOnly === null) warnings.push(IMPORT_TEXTS.checkRules);
  return {
    key: `row-${index + 1}`,
    itemId: row.itemId,
    name: row.name,
    length: lengthValue,
    width: row.shape === 'cylinder' ? lengthValue : lengthCm(row.width),
    height: lengthCm(row.height),
    weight: massKg(row.weight),
    quantity: row.quantity,
    maxTopLoad: massKg(row.maxTopLoad),
    shape: row.shape,
    upright: row.upright,
    stackable: row.stackable,
    floorOnly: row.floorOnly,
    note: row.note,
    codes: row.codes,
    sources: row.evidence.map((entry) => ({ ...entry, verified: false })),
    questions: row.questions,
    suggestions: row.suggestions,
    warnings,
    ...(converted
      ? { statedUnits: { length: lengths[0]?.unit ?? 'cm', mass: (row.weight ?? row.maxTopLoad)?.unit ?? 'kg' } }
      : {}),
  };
}

/** Reads a draft file's text into a draft, or throws a DraftFileError. */
export function readDraftFile(fileText: string, fileName: string): ImportDraft {
  if (new TextEncoder().encode(fileText).length > DRAFT_MAX_BYTES) throw new DraftFileError('proposal_too_large');
  let parsed: unknown;
  try {
    parsed = JSON.parse(fileText.startsWith('\uFEFF') ? fileText.slice(1) : fileText);
  } catch {
    throw new DraftFileError('proposal_not_json');
  }
  const reserved = reservedKeyPath(parsed, []);
  if (reserved !== null) throw new DraftFileError('proposal_invalid', [`${issuePath(reserved)}: reserved_key`]);
  const result = draftFileSchema.safeParse(parsed);
  if (!result.success) {
    throw new DraftFileError(
      'proposal_invalid',
      result.error.issues.slice(0, 20).map((issue) => `${issuePath(issue.path)}: ${issue.code === 'custom' ? issue.message : issue.code}`),
    );
  }
  const file = result.data;
  return {
    origin: 'proposal',
    sourceKind: file.source.kind,
    sourceName: fileName.length >= 1 && fileName.length <= 160 ? fileName : DRAFT_FILE_NAME,
    summary: '',
    notes: file.notes,
    shipmentMassKg: massKg(file.shipment?.totalMass ?? null),
    items: file.items.map(draftItem),
  };
}
