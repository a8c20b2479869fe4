// The personal AI's way out: the transport (kept with the credential port
// that installs it) and the provider request path that turns every failure
// into one of a fixed set of messages.
import { msg } from '../i18n';
import {
  PersonalAITransportError,
  isRecord,
  personalAITransport,
  type ChatKind,
  type TransportAnswer,
  type TransportCode,
} from '../shell';
import { redactSecrets } from './secrets';

export {
  KEPT_TRANSPORT_CODES,
  PersonalAITransportError,
  createAiPort,
  isRecord,
  newRequestId,
  personalAITransport,
  setPersonalAITransport,
  type ChatKind,
  type PersonalAITransport,
  type TransportAnswer,
  type TransportCode,
} from '../shell';

export const AI_NETWORK_MESSAGE = msg('Не удалось связаться с OpenRouter. Проверьте подключение. Автоматического повтора нет.');
export const AI_CANCELLED_MESSAGE = msg(
  'Запрос отменён или превысил время ожидания. OpenRouter мог списать оплату; проверьте расход перед повтором.',
);
export const AI_KEY_MESSAGE = msg('Введите действующий ключ OpenRouter.');
export const AI_INCOMPLETE_MESSAGE = msg('OpenRouter вернул неполный ответ. Оплата могла быть списана; автоматического повтора нет.');
export const AI_CONTEXT_MESSAGE = msg('Контекст загрузки превышает лимит модели. Выберите модель с большим контекстом.');
export const AI_BUSY_MESSAGE = msg('Предыдущий запрос ещё выполняется. Дождитесь ответа или отмените его.');
export const AI_UNSUPPORTED_MESSAGE = msg('Это действие недоступно в настольном приложении. Сохраните ключ в настройках приложения.');
export const AI_REJECTED_MESSAGE = msg('OpenRouter отклонил ключ или доступ к модели. Проверьте ключ и настройки аккаунта.');
export const AI_FUNDS_MESSAGE = msg('Недостаточно средств или достигнут лимит ключа OpenRouter.');
export const AI_RATE_MESSAGE = msg('Достигнут лимит запросов OpenRouter. Повторите позже.');
export const AI_FAILED_MESSAGE = msg('OpenRouter не смог выполнить запрос. Автоматического повтора нет.');

export function transportMessage(code: TransportCode): string {
  switch (code) {
    case 'aborted':
    case 'timeout':
      return AI_CANCELLED_MESSAGE;
    case 'credential_missing':
    case 'credential_invalid':
      return AI_KEY_MESSAGE;
    case 'response_too_large':
    case 'malformed_response':
      return AI_INCOMPLETE_MESSAGE;
    case 'request_too_large':
      return AI_CONTEXT_MESSAGE;
    case 'ai_busy':
      return AI_BUSY_MESSAGE;
    case 'unsupported':
      return AI_UNSUPPORTED_MESSAGE;
    default:
      return AI_NETWORK_MESSAGE;
  }
}

export const PROVIDER_MESSAGE_LIMIT = 500;

export interface ProviderRequestOptions {
  readonly signal?: AbortSignal;
  readonly json?: object;
  readonly kind?: ChatKind;
}

/** An error whose message is a source text of the table above or the provider's own, redacted message. */
export class ProviderRequestError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ProviderRequestError';
  }
}

function statusMessage(status: number): string | null {
  if (status === 401 || status === 403) return AI_REJECTED_MESSAGE;
  if (status === 402) return AI_FUNDS_MESSAGE;
  if (status === 429) return AI_RATE_MESSAGE;
  return null;
}

export async function requestProvider(
  path: string,
  key: string,
  options: ProviderRequestOptions = {},
): Promise<Record<string, unknown>> {
  const transport = personalAITransport();
  if (!transport) throw new ProviderRequestError(AI_NETWORK_MESSAGE);
  let answer: TransportAnswer;
  try {
    if (path === '/models') answer = await transport.models(options.signal);
    else if (path === '/key') answer = await transport.key(key, options.signal);
    else answer = await transport.chat(options.json ?? {}, key, options.kind ?? 'dialogue', options.signal);
  } catch (error) {
    throw new ProviderRequestError(
      error instanceof PersonalAITransportError ? transportMessage(error.code) : AI_NETWORK_MESSAGE,
    );
  }
  const byStatus = statusMessage(answer.status);
  if (byStatus) throw new ProviderRequestError(byStatus);
  const body = isRecord(answer.body) ? answer.body : {};
  if (answer.status < 200 || answer.status > 299 || 'error' in body) {
    const error = body.error;
    const own = isRecord(error) && typeof error.message === 'string' ? error.message : null;
    throw new ProviderRequestError(
      own === null ? AI_FAILED_MESSAGE : redactSecrets(own, key).slice(0, PROVIDER_MESSAGE_LIMIT),
    );
  }
  return body;
}
