// The personal AI conversations as the workspace stores them: one
// conversation per project, its turns, its draft and the unsent text.
import * as z from 'zod';
import { RESERVED_KEYS, type LayoutQuality, type Plan, type PlanningChecks, type Project } from '../engine';
import { msg } from '../i18n';
import { dialogueReplySchema, replyInconsistency, type DialogueReply } from './reply';
import { AIStoredFormError } from './stored-error';

export const DAMAGED_AI_CONVERSATIONS = msg('Сохранённые диалоги с личным ИИ повреждены.');
/** Stored in place of a request that was still waiting when the workspace was saved, closed or restored. */
export const INTERRUPTED_TURN = msg(
  'Запрос прерван при закрытии или восстановлении рабочего пространства. Автоматического повтора нет; проверьте расход в OpenRouter.',
);

export const CONVERSATION_LIMITS = Object.freeze({ projects: 1000, turnsPerConversation: 5000, turns: 20_000 });

export interface PersonalAITurn {
  readonly id: string;
  readonly command: string;
  readonly model: string;
  readonly status: 'pending' | 'completed' | 'error';
  readonly reply?: DialogueReply;
  readonly error?: string;
  readonly cost: number | null;
  readonly applied?: boolean;
  readonly discarded?: boolean;
}

export interface DraftCandidate {
  readonly project: Project;
  readonly plan: Plan;
  readonly changes: readonly string[];
  readonly changedUnits: number;
  readonly before: LayoutQuality;
  readonly after: LayoutQuality;
}

export interface PersonalAIDraft {
  readonly candidate: DraftCandidate;
  readonly baseStateKey: string;
  readonly turnId: string;
}

export interface PersonalAIConversation {
  readonly turns: readonly PersonalAITurn[];
  readonly draft: PersonalAIDraft | null;
  readonly composer?: string;
}

export interface PersonalAIConversations {
  readonly version: 1;
  /** A null-prototype map from project id. */
  readonly conversations: Readonly<Record<string, PersonalAIConversation>>;
}

const jsonObject = z.custom<object>((value) => typeof value === 'object' && value !== null && !Array.isArray(value));

const schemas = new WeakMap<object, ReturnType<typeof buildConversationSchema>>();
const ANY_PRESET = {};

function conversationSchema(presetIds: ReadonlySet<string> | undefined) {
  const key = presetIds ?? ANY_PRESET;
  let schema = schemas.get(key);
  if (schema === undefined) schemas.set(key, (schema = buildConversationSchema(presetIds)));
  return schema;
}

function buildConversationSchema(presetIds: ReadonlySet<string> | undefined) {
  const turn = z.strictObject({
    id: z.string().min(1).max(180),
    command: z.string().min(1).max(2500),
    model: z.string().min(1).max(160),
    status: z.enum(['pending', 'completed', 'error']),
    reply: dialogueReplySchema(presetIds).optional(),
    error: z.string().min(1).max(2000).optional(),
    cost: z.number().min(0).nullable(),
    applied: z.boolean().optional(),
    discarded: z.boolean().optional(),
  });
  return z.strictObject({
    turns: z.array(turn).max(CONVERSATION_LIMITS.turnsPerConversation),
    draft: z
      .strictObject({
        // Planning records: checked by the engine below and by the workspace's schema.
        candidate: z.strictObject({
          project: jsonObject,
          plan: jsonObject,
          changes: z.array(z.string().min(1).max(5000)).min(1).max(1000),
          changedUnits: z.int().min(0).max(2500),
          before: jsonObject,
          after: jsonObject,
        }),
        baseStateKey: z.string().min(1).max(8_388_608),
        turnId: z.string().min(1).max(180),
      })
      .nullable(),
    composer: z.string().max(2500).optional(),
  });
}

const outerSchema = z.strictObject({ version: z.literal(1), conversations: jsonObject });

const damaged = (): never => {
  throw new AIStoredFormError(DAMAGED_AI_CONVERSATIONS);
};

interface Accepted {
  readonly projectId: string;
  readonly presets: ReadonlySet<string>;
  readonly result: PersonalAIConversation;
}

const accepted = new WeakMap<PlanningChecks, WeakMap<object, Accepted>>();
const presetSets = new WeakMap<PlanningChecks, ReadonlySet<string>>();

function presetsOf(checks: PlanningChecks): ReadonlySet<string> {
  let presets = presetSets.get(checks);
  if (presets === undefined) presetSets.set(checks, (presets = new Set(checks.transportPresetIds())));
  return presets;
}

/**
 * The stored conversations in canonical form: pending turns become
 * interrupted error turns, draft plans take their project's fingerprint and
 * their `after` figures are computed again. `projectIds`, when given, are the
 * only keys allowed. Throws the damage error for anything else; a
 * conversation that is already canonical is returned as it came.
 */
export function parseConversations(
  value: unknown,
  projectIds: ReadonlySet<string> | undefined,
  checks: PlanningChecks,
): PersonalAIConversations {
  if (!outerSchema.safeParse(value).success) damaged();
  const outer = value as { version: 1; conversations: Record<string, unknown> };
  const source = outer.conversations;
  const ids = Object.keys(source);
  if (ids.length > CONVERSATION_LIMITS.projects) damaged();
  let memo = accepted.get(checks);
  if (memo === undefined) accepted.set(checks, (memo = new WeakMap()));
  const presets = presetsOf(checks);
  const result: Record<string, PersonalAIConversation> = Object.create(null);
  let turns = 0;
  let same = Object.getPrototypeOf(source) === null;
  for (const id of ids) {
    if (id.length < 1 || id.length > 200 || RESERVED_KEYS.has(id) || (projectIds !== undefined && !projectIds.has(id))) damaged();
    const stored = source[id];
    if (typeof stored !== 'object' || stored === null) damaged();
    let known = memo.get(stored as object);
    if (known === undefined || known.projectId !== id || known.presets !== presets) {
      known = { projectId: id, presets, result: normalizeConversation(id, stored, presets, checks) };
      memo.set(stored as object, known);
      memo.set(known.result, known);
    }
    turns += known.result.turns.length;
    if (turns > CONVERSATION_LIMITS.turns) damaged();
    result[id] = known.result;
    same &&= known.result === stored;
  }
  return same ? (outer as PersonalAIConversations) : { version: 1, conversations: result };
}

function normalizeConversation(
  projectId: string,
  value: unknown,
  presets: ReadonlySet<string> | undefined,
  checks: PlanningChecks,
): PersonalAIConversation {
  if (!conversationSchema(presets).safeParse(value).success) damaged();
  const conversation = value as PersonalAIConversation;
  const ids = new Set<string>();
  for (const turn of conversation.turns) {
    if (ids.has(turn.id)) damaged();
    ids.add(turn.id);
    if (turn.applied === true && turn.discarded === true) damaged();
    if (turn.reply !== undefined && replyInconsistency(turn.reply) !== null) damaged();
    const hasReply = turn.reply !== undefined;
    const hasError = turn.error !== undefined;
    if (turn.status === 'completed' && (!hasReply || hasError)) damaged();
    if (turn.status === 'error' && (hasReply || !hasError)) damaged();
    if (turn.status === 'pending' && (hasReply || hasError || turn.applied !== undefined || turn.discarded !== undefined)) damaged();
    if ((turn.applied === true || turn.discarded === true) && !(turn.status === 'completed' && turn.reply?.kind === 'proposal')) damaged();
  }
  const draft = conversation.draft === null ? null : normalizeDraft(projectId, conversation, conversation.draft, checks);
  const pending = conversation.turns.some((turn) => turn.status === 'pending');
  if (draft === conversation.draft && !pending) return conversation;
  const turns = pending
    ? conversation.turns.map((turn): PersonalAITurn =>
        turn.status === 'pending'
          ? { id: turn.id, command: turn.command, model: turn.model, status: 'error', error: INTERRUPTED_TURN, cost: turn.cost }
          : turn,
      )
    : conversation.turns;
  return { ...conversation, turns, draft };
}

const isText = (value: unknown): value is string => typeof value === 'string';

function normalizeDraft(
  projectId: string,
  conversation: PersonalAIConversation,
  draft: PersonalAIDraft,
  checks: PlanningChecks,
): PersonalAIDraft {
  const turn = conversation.turns.find((t) => t.id === draft.turnId);
  const open = turn !== undefined && turn.status === 'completed' && turn.reply?.kind === 'proposal';
  if (!open || turn.applied === true || turn.discarded === true) damaged();
  const { project, plan } = draft.candidate;
  const fields = [project.id, project.name, project.reference, project.origin, project.destination, project.updatedAt];
  if (project.id !== projectId || !fields.every(isText)) damaged();
  if (!Array.isArray(project.cargo) || project.cargo.length > 500) damaged();
  if (!Array.isArray(plan.placements) || plan.placements.length > 2500) damaged();
  if (!Array.isArray(plan.unplaced) || plan.unplaced.length > 2500) damaged();
  let canonicalPlan: Plan;
  let after: LayoutQuality;
  try {
    if (checks.validateProject(project).length > 0 || !checks.verifyPlan(project, plan)) damaged();
    const fingerprint = checks.planFingerprint(project);
    canonicalPlan = plan.fingerprint === fingerprint ? plan : { ...plan, fingerprint };
    after = checks.layoutQuality(project, canonicalPlan);
  } catch {
    // A record the engine cannot read is damage like any other.
    return damaged();
  }
  const sameAfter = JSON.stringify(after) === JSON.stringify(draft.candidate.after);
  if (canonicalPlan === plan && sameAfter) return draft;
  return {
    ...draft,
    candidate: { ...draft.candidate, plan: canonicalPlan, after: sameAfter ? draft.candidate.after : after },
  };
}
