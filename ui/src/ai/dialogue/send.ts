// One paid dialogue request and the checks its reply passes before it is used.
import { msg } from '../../i18n';
import { AI_INCOMPLETE_MESSAGE, isRecord, requestProvider } from '../port';
import { dialogueReplySchema, replyInconsistency, type DialogueReply } from '../reply';
import { redactSecrets } from '../secrets';
import { withDeadline } from './models';

export const CHAT_TIMEOUT_MS = 90_000;
export const REPLY_UNFINISHED = msg('Ответ модели не завершён. Изменения не применены; автоматического повтора нет.');
export const REPLY_NOT_JSON = msg('Модель вернула некорректный JSON. Изменения не применены.');
export const REPLY_WRONG_FORMAT = msg('Ответ модели не соответствует формату загрузки. Изменения не применены.');

export interface DialogueOutcome {
  readonly output: DialogueReply;
  readonly cost: number | null;
}

/** The reply inside a provider answer, checked; throws the message that explains why it cannot be used. */
export function readDialogueAnswer(
  body: Record<string, unknown>,
  key: string,
  presetIds?: ReadonlySet<string>,
): DialogueOutcome {
  const choices = body.choices;
  if (!Array.isArray(choices) || choices.length === 0) throw new Error(AI_INCOMPLETE_MESSAGE);
  const first: unknown = choices[0];
  const message = isRecord(first) ? first.message : undefined;
  if (!isRecord(first) || first.finish_reason !== 'stop' || !isRecord(message) || typeof message.content !== 'string') {
    throw new Error(REPLY_UNFINISHED);
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(redactSecrets(message.content, key));
  } catch {
    throw new Error(REPLY_NOT_JSON);
  }
  const checked = dialogueReplySchema(presetIds).safeParse(parsed);
  if (!checked.success) throw new Error(REPLY_WRONG_FORMAT);
  const inconsistency = replyInconsistency(checked.data);
  if (inconsistency !== null) throw new Error(inconsistency);
  const usage = body.usage;
  const cost = isRecord(usage) && typeof usage.cost === 'number' && Number.isFinite(usage.cost) && usage.cost >= 0 ? usage.cost : null;
  return { output: checked.data, cost };
}

export async function sendDialogue(
  request: { readonly body: object },
  key: string,
  signal?: AbortSignal,
  presetIds?: ReadonlySet<string>,
): Promise<DialogueOutcome> {
  const body = await requestProvider('/chat/completions', key, {
    json: request.body,
    kind: 'dialogue',
    signal: withDeadline(CHAT_TIMEOUT_MS, signal),
  });
  return readDialogueAnswer(body, key, presetIds);
}
