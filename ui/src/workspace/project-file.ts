// A single project with its plan and layout history as a JSON file, written
// for other people and programs and read back as a new project.
import * as z from 'zod';
import type { DesktopBridge } from '../bridge';
import type { DeliveryResult } from '../shell';
import { PlanningRefusal, type LayoutHistory, type Plan, type Project } from '../engine';
import { msg } from '../i18n';
import { deliverFile } from './file-delivery';
import { FileRefusal } from './file-refusal';
import { historyEntrySchema, historyFrame, planSchema, projectSchema } from './schema';
import type { PickedFile } from './cargo-table';
import { isPlainObject, nestsDeeperThan } from './values';

export const PROJECT_FILE_MAX_BYTES = 25_000_000;

export const PROJECT_FILE_TOO_BIG = msg('Файл проекта с историей должен быть меньше 25 МБ');
export const NOT_A_PROJECT_FILE = msg('Ожидается файл проекта Quillabrandt (версия 1)');
export const PROJECT_DATA_CORRUPTED = msg('Данные проекта повреждены');
export const SAVED_LAYOUT_INVALID = msg('Сохранённая раскладка нарушает границы, опору, число мест или порядок загрузки');
/** The engine's own text for a history that fails its check. */
export const LAYOUT_HISTORY_CORRUPTED = msg('Повреждена история раскладок');

/** What reading and writing project files asks of the planning engine; the engine facade is one. */
export interface ProjectFileChecks {
  validateProject(project: Project): readonly string[];
  verifyPlan(project: Project, plan: Plan): boolean;
  planFingerprint(project: Project): string;
  /** The history with canonical plan fingerprints; throws PlanningRefusal when it is not sound. */
  normalizeLayoutHistory(history: unknown): LayoutHistory;
}

export interface ProjectFileContent {
  readonly project: Project;
  readonly plan?: Plan;
  readonly history?: LayoutHistory;
}

/** The file's own frame; its records are checked one by one below. */
const fileFrame = z.strictObject({
  schemaVersion: z.literal(1),
  project: z.unknown(),
  plan: z.unknown().optional(),
  history: z.unknown().optional(),
});

/** Throws "Layout history corrupted" for a history that fails the engine's check. */
function normalizedHistory(history: unknown, checks: ProjectFileChecks): LayoutHistory {
  try {
    return checks.normalizeLayoutHistory(history);
  } catch (error) {
    if (error instanceof PlanningRefusal) throw new FileRefusal(LAYOUT_HISTORY_CORRUPTED, { cause: error });
    throw error;
  }
}

export const projectFileName = (project: Project): string => `${project.reference === '' ? 'Quillabrandt' : project.reference}-project.json`;

/**
 * The project file's text: the plan only when it still verifies against the
 * project (then with the canonical fingerprint), the history after the
 * engine's normaliser. Throws FileRefusal ("Layout history corrupted") for
 * a history that fails its check.
 */
export function projectFileText(
  project: Project,
  plan: Plan | null | undefined,
  history: LayoutHistory | null | undefined,
  checks: ProjectFileChecks,
): string {
  const verified = plan != null && checks.verifyPlan(project, plan) ? { ...plan, fingerprint: checks.planFingerprint(project) } : undefined;
  const normalized = history == null ? undefined : normalizedHistory(history, checks);
  return JSON.stringify(
    {
      schemaVersion: 1,
      project,
      ...(verified === undefined ? {} : { plan: verified }),
      ...(normalized === undefined ? {} : { history: normalized }),
    },
    null,
    2,
  );
}

/** Exports the project file through the host's save panel; throws as projectFileText does. */
export async function exportProjectFile(
  project: Project,
  plan: Plan | null | undefined,
  history: LayoutHistory | null | undefined,
  checks: ProjectFileChecks,
  bridge?: DesktopBridge | null,
): Promise<DeliveryResult> {
  const text = projectFileText(project, plan, history, checks);
  return deliverFile(new Blob([text], { type: 'application/json' }), projectFileName(project), bridge);
}

const shapeOk = (schema: z.ZodType, value: unknown) => schema.safeParse(value).success;

/** Whether the history has the snapshot's shape, entry by entry. */
function historyShapeOk(history: unknown): boolean {
  if (!shapeOk(historyFrame, history)) return false;
  return (history as { entries: unknown[] }).entries.every((entry) => {
    if (!shapeOk(historyEntrySchema, entry)) return false;
    const { project, plan } = entry as { project: unknown; plan?: unknown };
    return shapeOk(projectSchema, project) && (plan === undefined || shapeOk(planSchema, plan));
  });
}

export interface ProjectImportOptions {
  /** A new project id; a random UUID by default. */
  readonly newId?: () => string;
  /** The current time, ISO 8601; now by default. */
  readonly now?: () => string;
}

/**
 * Reads a project file as a new project: a new id on the project and on
 * every history entry, `updatedAt` now, the plan with its canonical
 * fingerprint. Throws FileRefusal with the first fault found.
 */
export async function importProjectFile(
  file: PickedFile,
  checks: ProjectFileChecks,
  options: ProjectImportOptions = {},
): Promise<ProjectFileContent> {
  if (file.size > PROJECT_FILE_MAX_BYTES) throw new FileRefusal(PROJECT_FILE_TOO_BIG);
  const bytes = new Uint8Array(await file.arrayBuffer());
  // The size again: a file can grow between the pick and the read.
  if (bytes.length > PROJECT_FILE_MAX_BYTES) throw new FileRefusal(PROJECT_FILE_TOO_BIG);
  // Text that is not JSON (or nests deeper than the page reads) is no
  // project file; the parser's own words are not shown.
  let parsed: unknown;
  try {
    parsed = JSON.parse(new TextDecoder('utf-8').decode(bytes));
  } catch (error) {
    throw new FileRefusal(NOT_A_PROJECT_FILE, { cause: error });
  }
  if (nestsDeeperThan(parsed)) throw new FileRefusal(NOT_A_PROJECT_FILE);
  if (!isPlainObject(parsed) || parsed.schemaVersion !== 1 || !Object.hasOwn(parsed, 'project')) {
    throw new FileRefusal(NOT_A_PROJECT_FILE);
  }
  const given = parsed.project;
  const texts = ['name', 'reference', 'origin', 'destination'] as const;
  if (!isPlainObject(given) || texts.some((key) => typeof given[key] !== 'string')) throw new FileRefusal(PROJECT_DATA_CORRUPTED);
  // The snapshot's record shapes too: what is not one would pass here and
  // fail later as a damaged workspace, at the next save.
  const shapes =
    shapeOk(fileFrame, parsed) &&
    shapeOk(projectSchema, given) &&
    (parsed.plan === undefined || shapeOk(planSchema, parsed.plan)) &&
    (parsed.history === undefined || historyShapeOk(parsed.history));
  if (!shapes) throw new FileRefusal(PROJECT_DATA_CORRUPTED);
  const project = given as unknown as Project;
  const plan = parsed.plan as Plan | undefined;

  const messages = checks.validateProject(project);
  if (messages.length > 0) throw new FileRefusal(messages.slice(0, 4));
  if (plan !== undefined && !checks.verifyPlan(project, plan)) throw new FileRefusal(SAVED_LAYOUT_INVALID);

  const id = (options.newId ?? (() => crypto.randomUUID()))();
  let history: LayoutHistory | undefined;
  if (parsed.history !== undefined) {
    const normalized = normalizedHistory(parsed.history, checks);
    history = { ...normalized, entries: normalized.entries.map((entry) => ({ ...entry, project: { ...entry.project, id } })) };
  }
  const imported: Project = { ...project, id, updatedAt: (options.now ?? (() => new Date().toISOString()))() };
  return {
    project: imported,
    ...(plan === undefined ? {} : { plan: { ...plan, fingerprint: checks.planFingerprint(imported) } }),
    ...(history === undefined ? {} : { history }),
  };
}
