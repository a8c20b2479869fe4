// The reply the model must give in the personal AI dialogue, and the rules a
// reply keeps before it is used or stored.
import * as z from 'zod';
import { msg } from '../i18n';

const unitIds = z.array(z.string().min(1).max(180)).min(1).max(2500);
const vehicleIndex = z.int().min(0).max(9);
const coordinate = z.number().min(0).max(100_000);

const CARGO_FIELDS = [
  'name',
  'length',
  'width',
  'height',
  'quantity',
  'weight',
  'upright',
  'stackable',
  'floorOnly',
  'maxTopLoad',
  'unloadOrder',
  'rotation',
  'cylinderKind',
  'note',
] as const;

/**
 * The reply's schema; `presetIds` are the transport catalogue's preset ids a
 * "container" action may name (any non-empty id when not given).
 */
export function dialogueReplySchema(presetIds?: ReadonlySet<string>) {
  const preset =
    presetIds === undefined ? z.string().min(1).max(200) : z.string().refine((id) => presetIds.has(id), 'unknown preset');
  const action = z.discriminatedUnion('type', [
    z.strictObject({
      type: z.literal('cargo'),
      cargoId: z.string().min(1).max(160),
      field: z.enum(CARGO_FIELDS),
      value: z.union([z.string().max(2000), z.number(), z.boolean(), z.null()]),
    }),
    z.strictObject({
      type: z.literal('relocate'),
      unitIds,
      container: vehicleIndex.nullable(),
      zone: z.enum(['floor', 'door', 'back', 'left', 'right', 'center', 'keep']),
      orientationIndex: z.int().min(0).max(23).nullable(),
      position: z.strictObject({ x: coordinate, y: coordinate, z: coordinate }).nullable(),
    }),
    z.strictObject({ type: z.literal('pin'), unitIds, pinned: z.boolean() }),
    z.strictObject({ type: z.literal('container'), index: vehicleIndex, preset }),
    z.strictObject({ type: z.literal('fleet'), count: z.int().min(1).max(10) }),
    z.strictObject({
      type: z.literal('setting'),
      field: z.enum(['floorFirst', 'balanceCenter', 'strategy', 'distribution', 'loadingMode']),
      value: z.union([z.string().max(40), z.boolean()]),
    }),
    z.strictObject({
      type: z.literal('memory'),
      text: z
        .string()
        .min(1)
        .max(500)
        .refine((text) => text === text.trim()),
      remove: z.boolean(),
    }),
    z.strictObject({ type: z.literal('restore'), number: z.int().min(1).max(1_000_000_000) }),
  ]);
  return z.strictObject({
    kind: z.enum(['answer', 'clarify', 'proposal']),
    reply: z.string().min(1).max(4000),
    questions: z.array(z.string().max(500)).max(5),
    actions: z.array(action).max(40),
    goal: z.enum(['none', 'stability', 'space', 'access', 'balance']),
  });
}

export type DialogueReply = z.infer<ReturnType<typeof dialogueReplySchema>>;
export type DialogueAction = DialogueReply['actions'][number];

export const REPLY_ACTION_IN_ANSWER = msg(
  'ИИ дал противоречивый ответ: добавил действие к обычному ответу. Текущий план сохранён. Уточните запрос в следующем сообщении.',
);
export const REPLY_PROPOSAL_UNCLEAR = msg('Для перестановки нужны конкретные действия без нерешённых уточнений.');
export const REPLY_RELOCATE_WITH_GOAL = msg('Точные перестановки и общий поиск выполняются отдельными запросами.');
export const REPLY_RESTORE_NOT_ALONE = msg('Восстановление версии выполняется отдельно.');

/** The first consistency rule the reply breaks (its message key), or null. */
export function replyInconsistency(reply: DialogueReply): string | null {
  const { kind, actions, goal, questions } = reply;
  if (kind !== 'proposal' && (actions.length > 0 || goal !== 'none')) return REPLY_ACTION_IN_ANSWER;
  if (kind === 'proposal' && ((actions.length === 0 && goal === 'none') || questions.length > 0)) return REPLY_PROPOSAL_UNCLEAR;
  if (goal !== 'none' && actions.some((action) => action.type === 'relocate')) return REPLY_RELOCATE_WITH_GOAL;
  if (actions.length > 1 && actions.some((action) => action.type === 'restore')) return REPLY_RESTORE_NOT_ALONE;
  return null;
}
