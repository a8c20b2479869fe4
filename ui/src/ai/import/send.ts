// One paid import request through the personal AI transport, and the checks
// its answer passes before any row reaches the review.
import { withDeadline } from '../dialogue';
import { AI_NETWORK_MESSAGE, isRecord, PersonalAITransportError, personalAITransport, transportMessage, type TransportAnswer } from '../port';
import { redactSecrets } from '../secrets';
import { DOCUMENT_IMPORT_LIMITS } from './document';
import { EXTRACT_TEXTS, ImportSendError } from './extract-texts';
import type { ImportRequest } from './request';
import { IMPORT_TEXTS } from './texts';
import { verifyImportReply, type VerifiedReply } from './verify';

export const IMPORT_SEND_TIMEOUT_MS = 90_000;

export interface ImportOutcome {
  /** The reply with its quotes checked against the document that was sent. */
  readonly extraction: VerifiedReply;
  /** What the provider says the request cost, when it says so. */
  readonly cost: number | null;
}

/**
 * Sends the request once (never again on its own) and answers the verified
 * reply. Throws ImportSendError with the reason the answer cannot be used,
 * and ImportReplyError when its quotes are false.
 */
export async function sendImport(request: ImportRequest, key: string, signal?: AbortSignal): Promise<ImportOutcome> {
  const transport = personalAITransport();
  if (transport === null) throw new ImportSendError(AI_NETWORK_MESSAGE);
  const deadline = withDeadline(IMPORT_SEND_TIMEOUT_MS, signal);
  let answer: TransportAnswer;
  try {
    if (deadline.aborted) throw new PersonalAITransportError('aborted');
    answer = await transport.chat(request.body, key, 'document', deadline);
    // An answer that arrives after the caller gave up is not used.
    if (deadline.aborted) throw new PersonalAITransportError('aborted');
  } catch (error) {
    throw new ImportSendError(error instanceof PersonalAITransportError ? transportMessage(error.code) : AI_NETWORK_MESSAGE, { cause: error });
  }
  if (answer.status < 200 || answer.status > 299) throw new ImportSendError(EXTRACT_TEXTS.importRejected);
  const body = isRecord(answer.body) ? answer.body : {};
  const first: unknown = Array.isArray(body.choices) ? body.choices[0] : undefined;
  const message = isRecord(first) ? first.message : undefined;
  const content = isRecord(message) ? message.content : undefined;
  if (!isRecord(first) || first.finish_reason !== 'stop' || typeof content !== 'string' || content.length > DOCUMENT_IMPORT_LIMITS.replyCharacters) {
    throw new ImportSendError(EXTRACT_TEXTS.responseIncomplete);
  }
  let reply: unknown;
  try {
    reply = JSON.parse(redactSecrets(content, key));
  } catch (error) {
    throw new ImportSendError(IMPORT_TEXTS.invalidFormat, { cause: error });
  }
  const usage = body.usage;
  const cost = isRecord(usage) && typeof usage.cost === 'number' && Number.isFinite(usage.cost) && usage.cost >= 0 ? usage.cost : null;
  return { extraction: verifyImportReply(reply, request.document.pages), cost };
}
