// One dialogue request: the context the model sees, the body the host sends,
// and the checks against the model's context and the user's cost limit.
import * as z from 'zod';
import type { AiTransportPreset, CargoItem, HistoryEntry, LayoutQuality, OrientedSize, Plan, Project } from '../../engine';
import { msg, type Locale } from '../../i18n';
import type { PlanningChecks } from '../../engine';
import type { PersonalAIConversation } from '../conversations';
import { AI_CONTEXT_MESSAGE } from '../port';
import { dialogueReplySchema } from '../reply';
import { redactSecrets } from '../secrets';
import type { PersonalAISettings } from '../settings';
import { aiStateKey } from '../state-key';
import { rewriteMillimetres } from './millimetres';
import { estimateUsd, maxPricePerMillion } from './money';
import type { ModelInfo } from './models';
import { dialogueSystemText } from './system-text';

export const PLAN_NEEDED = msg('Сначала рассчитайте текущий план загрузки.');
export const COMMAND_LENGTH = msg('Сообщение должно содержать от 1 до 2500 символов.');
export const CHECK_MODEL_AND_LIMITS = msg('Проверьте модель и лимиты личного ИИ.');
export const ESTIMATE_OVER_LIMIT = msg('Оценка запроса превышает ваш лимит. Выберите другую модель или измените лимит.');

/** The name under which the reply's schema is sent. */
export const REPLY_SCHEMA_NAME = 'tessmorvelle_dialogue';
export const CONTEXT_MARGIN_BYTES = 8192;
export const COMMAND_MAX_LENGTH = 2500;

export interface DialogueEngine extends PlanningChecks {
  allowedOrientations(row: CargoItem): readonly OrientedSize[];
  catalogPresetsForAi(): readonly AiTransportPreset[];
}

export interface DialogueSelection {
  readonly unitId?: string | null;
  readonly cargoId?: string | null;
  readonly container?: number | null;
}

export interface PlanState {
  readonly project: Project;
  readonly plan: Plan;
}

export interface DialogueRequest {
  readonly body: Record<string, unknown>;
  readonly estimatedMaxUsd: number;
  readonly baseStateKey: string;
  readonly accepted: PlanState;
  readonly working: PlanState;
  /** The size counted against the model's context: body bytes plus the margin. */
  readonly promptBytes: number;
}

export type DialogueRequestResult = { readonly ok: true; readonly request: DialogueRequest } | { readonly ok: false; readonly message: string };

let replyJsonSchema: Record<string, unknown> | undefined;

/** The JSON Schema form of the reply, made from the same schema that checks replies. */
export function dialogueReplyJsonSchema(): Record<string, unknown> {
  if (replyJsonSchema === undefined) {
    const { $schema: _dropped, ...schema } = z.toJSONSchema(dialogueReplySchema(), { unrepresentable: 'any' }) as Record<string, unknown>;
    replyJsonSchema = schema;
  }
  return replyJsonSchema;
}

const encoder = new TextEncoder();
const copy = <T>(value: T): T => structuredClone(value);

function turnState(turn: PersonalAIConversation['turns'][number]): string {
  if (turn.applied === true) return 'applied';
  if (turn.discarded === true) return 'discarded';
  if (turn.status === 'completed' && turn.reply?.kind === 'proposal') return 'unaccepted';
  return turn.status;
}

/** The provider routing of every paid request: cheapest first, no fallbacks, prices capped. */
export function providerRouting(model: ModelInfo): Record<string, unknown> {
  return {
    sort: 'price',
    allow_fallbacks: false,
    require_parameters: true,
    max_price: {
      prompt: maxPricePerMillion(model.promptPriceExact),
      completion: maxPricePerMillion(model.completionPriceExact),
      request: 0,
    },
  };
}

export function buildDialogueRequest(
  engine: DialogueEngine,
  project: Project,
  plan: Plan | null,
  selection: DialogueSelection,
  conversation: PersonalAIConversation,
  history: readonly HistoryEntry[],
  command: string,
  locale: Locale,
  model: ModelInfo | null,
  settings: PersonalAISettings,
): DialogueRequestResult {
  const fail = (message: string): DialogueRequestResult => ({ ok: false, message });
  if (plan === null || !engine.verifyPlan(project, plan)) return fail(PLAN_NEEDED);
  const text = command.trim();
  if (text === '' || text.length > COMMAND_MAX_LENGTH) return fail(COMMAND_LENGTH);
  if (
    model === null ||
    settings.modelId !== model.id ||
    !Number.isInteger(settings.maxOutputTokens) ||
    settings.maxOutputTokens < 512 ||
    settings.maxOutputTokens > 4000 ||
    !Number.isFinite(settings.maxCostUsd) ||
    settings.maxCostUsd < 0 ||
    settings.maxCostUsd > 1
  ) {
    return fail(CHECK_MODEL_AND_LIMITS);
  }
  const baseStateKey = aiStateKey(project, plan, engine);
  const draft = conversation.draft !== null && conversation.draft.baseStateKey === baseStateKey ? conversation.draft : null;
  const working: PlanState = draft ? { project: draft.candidate.project, plan: draft.candidate.plan } : { project, plan };

  const selectedUnit = selection.unitId ? working.plan.placements.find((p) => p.unitId === selection.unitId) : undefined;
  const rowId = selectedUnit?.cargoId ?? selection.cargoId ?? null;
  const row = rowId === null ? undefined : working.project.cargo.find((item) => item.id === rowId);
  const quality: LayoutQuality = engine.layoutQuality(working.project, working.plan);
  const equipment = working.project.equipment;
  const context = {
    availableTransportPresets: engine.catalogPresetsForAi(),
    currentProject: working.project,
    layout: {
      geometryValid: true,
      quality: { ...quality, issues: quality.issues.slice(0, 10) },
      columns: ['unitId', 'containerIndex0', 'xCm', 'yCm', 'zCm', 'lengthCm', 'widthCm', 'heightCm', 'orientationCode'],
      placements: working.plan.placements.map((p) => [p.unitId, p.container, p.x, p.y, p.z, p.length, p.width, p.height, p.orientationCode ?? null]),
      unplaced: working.plan.unplaced,
    },
    selected: row
      ? {
          cargo: row,
          unit: selectedUnit ?? null,
          unitIds: working.plan.placements.filter((p) => p.cargoId === row.id).map((p) => p.unitId),
          orientations: engine.allowedOrientations(row),
        }
      : { containerIndex0: selection.container ?? 0 },
    containers: Array.from({ length: equipment.count }, (_, index) => ({ index, ...(working.project.containers?.[index] ?? equipment) })),
    workingDraft: draft !== null,
    workingDraftChanges: draft ? draft.candidate.changes : [],
    conversation: conversation.turns
      .filter((turn) => turn.status !== 'pending')
      .slice(-8)
      .map((turn) => ({ user: turn.command, assistant: turn.reply?.reply ?? null, error: turn.error ?? null, state: turnState(turn) })),
    versions: history
      .filter((entry) => entry.plan !== undefined)
      .slice(-12)
      .map((entry) => ({ number: entry.number, reason: entry.reason })),
    command: rewriteMillimetres(text, locale),
  };
  const body: Record<string, unknown> = {
    model: model.id,
    messages: [
      { role: 'system', content: dialogueSystemText(locale) },
      { role: 'user', content: redactSecrets(JSON.stringify(context), settings.apiKey) },
    ],
    response_format: { type: 'json_schema', json_schema: { name: REPLY_SCHEMA_NAME, strict: true, schema: dialogueReplyJsonSchema() } },
    max_tokens: settings.maxOutputTokens,
    stream: false,
    provider: providerRouting(model),
  };
  if (model.parameters.includes('temperature')) body.temperature = 0.2;
  if (model.parameters.includes('reasoning')) body.reasoning = { enabled: false };

  const promptBytes = encoder.encode(JSON.stringify(body)).length + CONTEXT_MARGIN_BYTES;
  const estimatedMaxUsd = estimateUsd(promptBytes, model.promptPriceExact, settings.maxOutputTokens, model.completionPriceExact);
  if (promptBytes + settings.maxOutputTokens > model.contextLength) return fail(AI_CONTEXT_MESSAGE);
  if (estimatedMaxUsd > settings.maxCostUsd + 1e-9) return fail(ESTIMATE_OVER_LIMIT);
  return {
    ok: true,
    request: { body, estimatedMaxUsd, baseStateKey, accepted: copy({ project, plan }), working: copy(working), promptBytes },
  };
}

export const VERSION_NOT_FOUND = msg('Указанная версия не найдена');

/** What the personal-AI worker is asked to compute for a proposal; throws when a restore names no stored plan. */
export function proposalPayload(
  request: DialogueRequest,
  output: import('../reply').DialogueReply,
  history: readonly HistoryEntry[],
): { project: Project; plan: Plan; output: import('../reply').DialogueReply; accepted: PlanState; restore?: PlanState } {
  const restoreAction = output.actions.find((action) => action.type === 'restore');
  const payload = { project: request.working.project, plan: request.working.plan, output, accepted: request.accepted };
  if (restoreAction === undefined) return payload;
  const entry = history.find((e) => e.number === restoreAction.number);
  if (entry?.plan === undefined) throw new Error(VERSION_NOT_FOUND);
  return { ...payload, restore: { project: entry.project, plan: entry.plan } };
}
