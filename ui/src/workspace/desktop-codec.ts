// The codec port of the desktop program. Files without the AI key are read
// and written by the interface's own codec and never reach the host; a file
// that carries the key is opened by the host, which keeps the key staged
// until the workspace has been restored, and a save that includes the key
// is sealed by the host with the key it holds.
import * as z from 'zod';
import { redactSecrets } from '../ai';
import { credentialStatusSchema, envelopeSchema, type CredentialStatus, type DesktopBridge, type Envelope } from '../bridge';
import type { ChecksAhead, PlanningChecks } from '../engine';
import { msg } from '../i18n';
import { decodeWorkspaceFile, encodeWorkspaceFile, FILE_TOO_LARGE, inspectWorkspaceFile, meetsPasswordRule, PASSWORD_FOR_SECRETS, PASSWORD_RULE, WRONG_PASSWORD } from './codec';
import { DesktopCodecError, type StagedCommitResult, type StagedCredentialHandle, type WorkspaceCodecPort } from './codec-port';
import { CORRUPT_WORKSPACE, UNSUPPORTED_WORKSPACE } from './errors';
import { normalizeWorkspaceSnapshot } from './snapshot';
import { redactWorkspaceSecrets } from './snapshot-secrets';
import { isPlainObject } from './values';

export type KeyDecision = 'session' | 'vault' | 'discard';

export interface DesktopCodecOptions {
  /** The imported-key question; null when the user cancels. */
  chooseKey(request: Record<string, never>): Promise<KeyDecision | null>;
  readCredentialStatus(): Promise<CredentialStatus | null>;
  /** The engine's checks for the snapshot normaliser, once it has loaded. */
  checks(): Promise<PlanningChecks>;
  /** Where an opened file's record checks are worked out off the page's thread, when anywhere. */
  readonly checksAhead?: ChecksAhead;
}

/** How long a failed commit waits for the status before it answers without one. */
export const COMMIT_STATUS_WAIT_MS = 1500;

const GENERAL = msg('Не удалось обработать зашифрованный файл. Ваши данные не изменились.');
const KEY_IN_SNAPSHOT = msg('Нативная часть приложения вернула ключ в снимке. Файл не открыт.');

const messages: Readonly<Record<string, string>> = Object.freeze({
  file_password: WRONG_PASSWORD,
  file_corrupt: CORRUPT_WORKSPACE,
  file_unsupported: UNSUPPORTED_WORKSPACE,
  file_too_large: FILE_TOO_LARGE,
  credential_missing: msg('Прежде чем сохранять ключ в файле, сохраните ключ OpenRouter в приложении.'),
  credential_invalid: msg('Ключ OpenRouter в файле имеет неверный формат. Файл не открыт.'),
  vault_locked: msg('Хранилище ключей заблокировано. Разблокируйте его и повторите попытку.'),
  vault_unavailable: msg('Хранилище ключей недоступно. Ключ можно сохранить только на этот сеанс.'),
  vault_denied: msg('Доступ к хранилищу ключей запрещён.'),
  not_found: msg('Время импорта ключа истекло. Откройте файл снова.'),
});

/** The error for a host code, with the sentence the table gives it. */
export function desktopCodecError(code: string): DesktopCodecError {
  return new DesktopCodecError(code, Object.hasOwn(messages, code) ? messages[code]! : GENERAL);
}

const aborted = () => new DOMException('The operation was aborted.', 'AbortError');

const stageIdText = z.string().regex(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
const stageAnswer = envelopeSchema(
  z.strictObject({
    stageId: stageIdText.nullable(),
    // Kept as the bridge parsed it: the normaliser reads it strictly.
    snapshot: z.custom<Record<string, unknown>>(isPlainObject),
    includesSecrets: z.boolean(),
    keyLabel: z.string().max(64).nullable(),
    credential: credentialStatusSchema,
    expiresAt: z.string().max(64).nullable(),
  }),
);
const commitAnswer = envelopeSchema(z.strictObject({ credentialImported: z.literal(true), credential: credentialStatusSchema }));
const encodeAnswer = envelopeSchema(z.strictObject({ envelope: z.string(), includesSecrets: z.literal(true) }));

/** The value of an answer; a cancellation is an AbortError, a failure a DesktopCodecError. */
function valueOf<T>(schema: z.ZodType<Envelope<T>>, answer: unknown): T {
  const parsed = schema.safeParse(answer);
  if (!parsed.success) throw desktopCodecError('internal');
  const envelope = parsed.data;
  if (envelope.ok) return envelope.value;
  if ('cancelled' in envelope) throw aborted();
  throw desktopCodecError(envelope.error.code);
}

function within<T>(promise: Promise<T>, ms: number): Promise<T | null> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      () => {
        clearTimeout(timer);
        resolve(null);
      },
    );
  });
}

function stagedCredentialHandle(
  bridge: DesktopBridge,
  options: DesktopCodecOptions,
  stageId: string,
  decision: 'session' | 'vault',
  keyLabel: string | null,
): StagedCredentialHandle {
  let used = false;
  return {
    stageId,
    decision,
    keyLabel,
    async commit(): Promise<StagedCommitResult> {
      if (used) throw desktopCodecError('not_found');
      used = true;
      let answer: unknown;
      try {
        answer = await bridge.invoke('secret_commit', { stageId });
      } catch {
        // The outcome is unknown: the status says whether the key arrived.
        return { credentialImported: false, credential: await within(options.readCredentialStatus(), COMMIT_STATUS_WAIT_MS), credentialError: 'internal' };
      }
      return valueOf(commitAnswer, answer);
    },
    async abort(): Promise<void> {
      if (used) return;
      used = true;
      try {
        await bridge.invoke('secret_abort', { stageId });
      } catch {
        // The host purges what nobody commits.
      }
    },
  };
}

export function createDesktopWorkspaceCodec(bridge: DesktopBridge, options: DesktopCodecOptions): WorkspaceCodecPort {
  return {
    async decode(text, password) {
      const state = inspectWorkspaceFile(text);
      if (!state.encrypted || !state.includesSecrets) {
        const decoded = await decodeWorkspaceFile(text, password, { checks: await options.checks(), checksAhead: options.checksAhead });
        return { ...decoded, credentialImported: false, credential: null };
      }
      if (!meetsPasswordRule(password)) throw new DesktopCodecError('file_password', PASSWORD_RULE);
      const choice = await options.chooseKey({});
      if (choice === null) throw aborted();
      const answer = valueOf(stageAnswer, await bridge.invoke('secret_stage', { envelope: text, password, rememberKey: choice }));
      const handle =
        answer.stageId !== null && choice !== 'discard' ? stagedCredentialHandle(bridge, options, answer.stageId, choice, answer.keyLabel) : undefined;
      let snapshot;
      try {
        // The host hands back the file without its key: a key form anywhere
        // in the answer (a label, a text, a member name) means it did not.
        const answerText = JSON.stringify(answer);
        if (redactSecrets(answerText, '') !== answerText) throw new DesktopCodecError('internal', KEY_IN_SNAPSHOT);
        snapshot = normalizeWorkspaceSnapshot(answer.snapshot, await options.checks());
        if (snapshot.personalAI.settings.apiKey !== '') throw new DesktopCodecError('internal', KEY_IN_SNAPSHOT);
      } catch (error) {
        await handle?.abort();
        throw error;
      }
      return {
        snapshot,
        encrypted: true,
        includesSecrets: true,
        credentialImported: false,
        credential: answer.credential,
        ...(handle ? { stagedCredential: handle } : {}),
      };
    },
    async encode(snapshot, encodeOptions) {
      const checks = await options.checks();
      if (encodeOptions.includeSecrets !== true) return encodeWorkspaceFile(snapshot, encodeOptions, { checks });
      if (!encodeOptions.password) throw new Error(PASSWORD_FOR_SECRETS);
      const answer = await bridge.invoke('secret_encode', {
        snapshot: redactWorkspaceSecrets(snapshot, checks),
        password: encodeOptions.password,
      });
      return valueOf(encodeAnswer, answer).envelope;
    },
  };
}
