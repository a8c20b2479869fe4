// The workspace file envelope: a snapshot stands in it as it is (plain) or
// sealed with AES-256-GCM under a key derived from the user's password
// (encrypted). The host reads and writes the same format, so every byte
// that is bound or derived here follows one fixed recipe.
import type { ChecksAhead, PlanningChecks } from '../engine';
import { msg } from '../i18n';
import { decodeBase64, encodeBase64 } from './base64';
import { WorkspaceCorruptError, WorkspaceUnsupportedError } from './errors';
import { acceptRecordsInSteps } from './accepted-records';
import { normalizeWorkspaceSnapshot, type WorkspaceSnapshot } from './snapshot';
import { redactRecordsInSteps, redactWorkspaceSecrets } from './snapshot-secrets';
import { keepRecordTexts, snapshotText } from './snapshot-text';
import { isPlainObject, nestsDeeperThan, nextTask } from './values';
import type { WorkspaceCodecPort } from './codec-port';

export const WORKSPACE_FILE_FORMAT = 'tessmorvelle-workspace-file';
export const WORKSPACE_FILE_BYTES = 78_643_200;
export const WORKSPACE_PAYLOAD_BYTES = 52_428_800;
export const KDF_ITERATIONS = 600_000;
export const FILE_PASSWORD_MIN_LENGTH = 8;
export const FILE_PASSWORD_MAX_LENGTH = 1024;

const TAG_BYTES = 16;
const SALT_BYTES = 16;
const IV_BYTES = 12;

export const FILE_TOO_LARGE = msg('Файл рабочей области должен быть меньше 75 МиБ.');
export const PAYLOAD_TOO_LARGE = msg('Рабочая область должна быть меньше 50 МиБ.');
export const PASSWORD_RULE = msg('Введите пароль длиной от 8 до 1024 символов.');
export const WRONG_PASSWORD = msg('Неверный пароль или повреждённый файл рабочей области. Ваши данные не изменились.');
export const NO_WEB_CRYPTO = msg('Для шифрования откройте Quillabrandt по HTTPS или через localhost.');
export const PASSWORD_FOR_SECRETS = msg('Задайте пароль рабочей области, чтобы сохранять API-ключи.');

export type WorkspaceCodecErrorCode =
  | 'file_too_large'
  | 'payload_too_large'
  | 'file_password'
  | 'wrong_password'
  | 'crypto_unavailable'
  | 'password_required';

/** A refusal of the codec other than a damaged or newer file; the message is a source text. */
export class WorkspaceCodecError extends Error {
  constructor(
    readonly code: WorkspaceCodecErrorCode,
    message: string,
    options?: { cause?: unknown },
  ) {
    super(message, options);
    this.name = 'WorkspaceCodecError';
  }
}

const codecErrors: Readonly<Record<WorkspaceCodecErrorCode, string>> = {
  file_too_large: FILE_TOO_LARGE,
  payload_too_large: PAYLOAD_TOO_LARGE,
  file_password: PASSWORD_RULE,
  wrong_password: WRONG_PASSWORD,
  crypto_unavailable: NO_WEB_CRYPTO,
  password_required: PASSWORD_FOR_SECRETS,
};
const refuse = (code: WorkspaceCodecErrorCode, cause?: unknown): never => {
  throw new WorkspaceCodecError(code, codecErrors[code], cause === undefined ? undefined : { cause });
};
const corrupt = (why: string): never => {
  throw new WorkspaceCorruptError({ cause: new Error(why) });
};

/** What the codec needs beyond the text: the engine's checks, and seams for tests. */
export interface WorkspaceCodecContext {
  readonly checks: PlanningChecks;
  /** Works out a file's record checks off the page's thread before `checks` is asked them. */
  readonly checksAhead?: ChecksAhead | undefined;
  /** Fills salt and iv; only the golden tests replace the browser's source. */
  readonly randomBytes?: (count: number) => Uint8Array;
  readonly subtle?: SubtleCrypto;
  /** Where a long decode lets the page's other tasks run; the next task by default. */
  readonly pause?: () => Promise<void>;
}

export interface WorkspaceFileState {
  readonly encrypted: boolean;
  readonly includesSecrets: boolean;
}

export interface DecodedWorkspaceFile extends WorkspaceFileState {
  readonly snapshot: WorkspaceSnapshot;
}

export interface EncodeOptions {
  readonly password?: string | null;
  readonly includeSecrets?: boolean;
}

/** UTF-8 length of a string as TextEncoder writes it (a lone surrogate becomes U+FFFD). */
export function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        i++;
      } else bytes += 3;
    } else bytes += 3;
  }
  return bytes;
}

/** Whether the text's UTF-8 form has more than `limit` bytes; counted only when its length leaves it open. */
export function utf8Exceeds(text: string, limit: number): boolean {
  if (text.length > limit) return true;
  // A UTF-16 unit takes at most 3 bytes.
  return text.length * 3 > limit && utf8Length(text) > limit;
}

/** 8 to 1,024 UTF-16 code units: a character outside the BMP counts two. */
export const meetsPasswordRule = (password: unknown): password is string =>
  typeof password === 'string' && password.length >= FILE_PASSWORD_MIN_LENGTH && password.length <= FILE_PASSWORD_MAX_LENGTH;

// ---- the head ---------------------------------------------------------------------

interface Encryption {
  readonly algorithm: 'AES-GCM';
  readonly kdf: 'PBKDF2';
  readonly hash: 'SHA-256';
  readonly iterations: typeof KDF_ITERATIONS;
  readonly salt: string;
  readonly iv: string;
}
type Head =
  | { readonly kind: 'plain'; readonly data: unknown }
  | { readonly kind: 'encrypted'; readonly includesSecrets: boolean; readonly encryption: Encryption; readonly ciphertext: string };

const PLAIN_MEMBERS = ['format', 'schemaVersion', 'includesSecrets', 'encryption', 'data'];
const ENCRYPTED_MEMBERS = ['format', 'schemaVersion', 'includesSecrets', 'encryption', 'ciphertext'];
const ENCRYPTION_MEMBERS = ['algorithm', 'kdf', 'hash', 'iterations', 'salt', 'iv'];

const hasExactly = (value: Record<string, unknown>, members: readonly string[]): boolean => {
  const keys = Object.keys(value);
  return keys.length === members.length && members.every((member) => Object.hasOwn(value, member));
};

function isEncryption(value: unknown): value is Encryption {
  return (
    isPlainObject(value) &&
    hasExactly(value, ENCRYPTION_MEMBERS) &&
    value.algorithm === 'AES-GCM' &&
    value.kdf === 'PBKDF2' &&
    value.hash === 'SHA-256' &&
    value.iterations === KDF_ITERATIONS &&
    typeof value.salt === 'string' &&
    value.salt.length === 24 &&
    typeof value.iv === 'string' &&
    value.iv.length === 16
  );
}

/** JSON of the page's depth at most; anything else is a damaged file. */
function parseJson(text: string): unknown {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    throw new WorkspaceCorruptError({ cause: error });
  }
  return nestsDeeperThan(value) ? corrupt('nested too deeply') : value;
}

function readHead(text: string): Head {
  if (utf8Exceeds(text, WORKSPACE_FILE_BYTES)) refuse('file_too_large');
  const value = parseJson(text.startsWith('\uFEFF') ? text.slice(1) : text);
  // A newer version comes first, whatever else the object holds.
  if (isPlainObject(value) && Object.hasOwn(value, 'schemaVersion') && value.schemaVersion !== 1) throw new WorkspaceUnsupportedError();
  if (!isPlainObject(value) || value.format !== WORKSPACE_FILE_FORMAT || value.schemaVersion !== 1) return corrupt('not an envelope');
  if (hasExactly(value, PLAIN_MEMBERS) && value.includesSecrets === false && value.encryption === null) {
    return { kind: 'plain', data: value.data };
  }
  if (
    hasExactly(value, ENCRYPTED_MEMBERS) &&
    typeof value.includesSecrets === 'boolean' &&
    isEncryption(value.encryption) &&
    typeof value.ciphertext === 'string' &&
    value.ciphertext.length >= 24 &&
    value.ciphertext.length <= WORKSPACE_FILE_BYTES
  ) {
    return { kind: 'encrypted', includesSecrets: value.includesSecrets, encryption: value.encryption, ciphertext: value.ciphertext };
  }
  return corrupt('neither envelope shape');
}

/**
 * The head of the text read last: opening a file inspects it (in the session
 * and in the codec port) before decoding it, and a large file is parsed once
 * for all three. Decoding takes it and lets it go.
 */
let lastHead: { readonly text: string; readonly head: Head } | null = null;

function headOf(text: string, keep: boolean): Head {
  const known = lastHead !== null && lastHead.text === text ? lastHead.head : null;
  const head = known ?? readHead(text);
  lastHead = keep ? { text, head } : null;
  return head;
}

/** Whether a file is encrypted and says it carries the AI key; reads the head only. */
export function inspectWorkspaceFile(text: string): WorkspaceFileState {
  const head = headOf(text, true);
  return head.kind === 'plain' ? { encrypted: false, includesSecrets: false } : { encrypted: true, includesSecrets: head.includesSecrets };
}

// ---- cryptography -----------------------------------------------------------------

function subtleOf(context: WorkspaceCodecContext): SubtleCrypto {
  const subtle = context.subtle ?? globalThis.crypto?.subtle;
  return subtle ?? refuse('crypto_unavailable');
}

/**
 * The additional data: the header rebuilt from the parsed values in the
 * one canonical order, never taken from the file's bytes, so spacing and
 * member order do not change it.
 */
export function headerText(includesSecrets: boolean, salt: string, iv: string): string {
  return JSON.stringify({
    format: WORKSPACE_FILE_FORMAT,
    schemaVersion: 1,
    includesSecrets,
    encryption: { algorithm: 'AES-GCM', kdf: 'PBKDF2', hash: 'SHA-256', iterations: KDF_ITERATIONS, salt, iv },
  });
}

/** The file key: non-extractable, from the password's UTF-8 bytes as they stand. */
export async function deriveWorkspaceKey(subtle: SubtleCrypto, password: string, salt: Uint8Array<ArrayBuffer>): Promise<CryptoKey> {
  const material = await subtle.importKey('raw', new TextEncoder().encode(password), 'PBKDF2', false, ['deriveKey']);
  return subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations: KDF_ITERATIONS },
    material,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

const canonical = (text: string, bytes: number | [number, number]): Uint8Array<ArrayBuffer> => {
  const decoded = decodeBase64(text) ?? corrupt('not canonical base64');
  const [min, max] = typeof bytes === 'number' ? [bytes, bytes] : bytes;
  if (decoded.length < min || decoded.length > max) corrupt('wrong decoded length');
  return decoded as Uint8Array<ArrayBuffer>;
};

async function openEncrypted(head: Extract<Head, { kind: 'encrypted' }>, password: unknown, context: WorkspaceCodecContext): Promise<unknown> {
  if (!meetsPasswordRule(password)) refuse('file_password');
  const salt = canonical(head.encryption.salt, SALT_BYTES);
  const iv = canonical(head.encryption.iv, IV_BYTES);
  const sealed = canonical(head.ciphertext, [TAG_BYTES, WORKSPACE_PAYLOAD_BYTES + TAG_BYTES]);
  const subtle = subtleOf(context);
  const key = await deriveWorkspaceKey(subtle, password as string, salt);
  const additionalData = new TextEncoder().encode(headerText(head.includesSecrets, head.encryption.salt, head.encryption.iv));
  let plain: ArrayBuffer;
  try {
    plain = await subtle.decrypt({ name: 'AES-GCM', iv, additionalData, tagLength: 128 }, key, sealed);
  } catch (error) {
    return refuse('wrong_password', error);
  }
  let decoded: string;
  try {
    decoded = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(plain);
  } catch (error) {
    throw new WorkspaceCorruptError({ cause: error });
  }
  return parseJson(decoded);
}

// ---- decode and encode ------------------------------------------------------------

/**
 * Written compactly, parsed JSON grows by at most this factor (a number such
 * as 1e20 is written out in full; nothing else grows), and a UTF-16 unit is
 * at most 3 UTF-8 bytes: a file this short cannot hold a payload over the
 * limit, and is not written out again to find out.
 */
const COMPACT_GROWTH = 6;
const payloadMayExceed = (text: string) => text.length * 3 * COMPACT_GROWTH > WORKSPACE_PAYLOAD_BYTES;

/** Reads a workspace file; the password is ignored for a plain one. */
export async function decodeWorkspaceFile(text: string, password: string | null | undefined, context: WorkspaceCodecContext): Promise<DecodedWorkspaceFile> {
  const head = headOf(text, false);
  let value: unknown;
  if (head.kind === 'plain') {
    value = head.data;
    const compact = payloadMayExceed(text) ? JSON.stringify(value) : undefined;
    if (compact !== undefined && utf8Length(compact) > WORKSPACE_PAYLOAD_BYTES) refuse('payload_too_large');
  } else {
    value = await openEncrypted(head, password, context);
  }
  // The engine's checks of a large workspace run record by record, each in a task of its own.
  const pause = context.pause ?? nextTask;
  await pause();
  await acceptRecordsInSteps(value, context.checks, pause, context.checksAhead);
  const snapshot = normalizeWorkspaceSnapshot(value, context.checks);
  const includesSecrets = head.kind === 'encrypted' && head.includesSecrets;
  // The envelope must say truly whether it carries the key.
  if ((snapshot.personalAI.settings.apiKey !== '') !== includesSecrets) corrupt('includesSecrets disagrees with the key');
  if (includesSecrets) return { snapshot, encrypted: true, includesSecrets };
  // A large file's strings are rewritten, and its records' texts written, record by record.
  await redactRecordsInSteps(snapshot, pause);
  const redacted = redactWorkspaceSecrets(snapshot, context.checks);
  await keepRecordTexts(redacted.workspace, pause);
  return {
    snapshot: redacted,
    encrypted: head.kind === 'encrypted',
    includesSecrets,
  };
}

/** A chosen file: refused by its size before it is read. */
export interface WorkspaceBlob {
  readonly size: number;
  text(): Promise<string>;
}

export async function decodeWorkspaceBlob(file: WorkspaceBlob, password: string | null | undefined, context: WorkspaceCodecContext): Promise<DecodedWorkspaceFile> {
  if (file.size > WORKSPACE_FILE_BYTES) refuse('file_too_large');
  return decodeWorkspaceFile(await file.text(), password, context);
}

const browserRandom = (count: number): Uint8Array => crypto.getRandomValues(new Uint8Array(count));

/** Writes a workspace file: encrypted under a non-empty password, plain otherwise. */
/** A plain workspace file: no encryption, no secrets, the snapshot as it stands. */
export interface PlainWorkspaceFile {
  readonly format: typeof WORKSPACE_FILE_FORMAT;
  readonly schemaVersion: 1;
  readonly includesSecrets: false;
  readonly encryption: null;
  readonly data: WorkspaceSnapshot;
}

/**
 * The plain file without secrets, as its text, its size in UTF-8 bytes and
 * the object that text holds, for callers that need these together and
 * would otherwise parse the text back and count it again. The object shares
 * its records with the snapshot: treat it as read-only.
 */
export function encodePlainWorkspaceFile(snapshot: unknown, context: WorkspaceCodecContext): { readonly text: string; readonly bytes: number; readonly file: PlainWorkspaceFile } {
  const content = redactWorkspaceSecrets(normalizeWorkspaceSnapshot(snapshot, context.checks), context.checks);
  const plaintext = plainText(content);
  const payloadBytes = utf8Length(plaintext);
  const text = plainEnvelope(plaintext);
  // The envelope around the payload is ASCII: one byte a unit.
  const bytes = payloadBytes + text.length - plaintext.length;
  if (bytes > WORKSPACE_FILE_BYTES) refuse('file_too_large');
  return { text, bytes, file: { format: WORKSPACE_FILE_FORMAT, schemaVersion: 1, includesSecrets: false, encryption: null, data: content } };
}

function plainText(content: WorkspaceSnapshot): string {
  const text = snapshotText(content);
  if (utf8Exceeds(text, WORKSPACE_PAYLOAD_BYTES)) refuse('payload_too_large');
  return text;
}

const plainEnvelope = (plaintext: string) => `{"format":"${WORKSPACE_FILE_FORMAT}","schemaVersion":1,"includesSecrets":false,"encryption":null,"data":${plaintext}}`;

export async function encodeWorkspaceFile(snapshot: unknown, options: EncodeOptions, context: WorkspaceCodecContext): Promise<string> {
  const normalized = normalizeWorkspaceSnapshot(snapshot, context.checks);
  const password = options.password ?? '';
  const withSecrets = options.includeSecrets === true;
  if (withSecrets && password === '') refuse('password_required');
  const content = withSecrets ? normalized : redactWorkspaceSecrets(normalized, context.checks);
  const plaintext = plainText(content);
  let envelope: string;
  if (password === '') {
    envelope = plainEnvelope(plaintext);
  } else {
    if (!meetsPasswordRule(password)) refuse('file_password');
    const subtle = subtleOf(context);
    const random = context.randomBytes ?? browserRandom;
    const saltBytes = random(SALT_BYTES) as Uint8Array<ArrayBuffer>;
    const ivBytes = random(IV_BYTES) as Uint8Array<ArrayBuffer>;
    if (saltBytes.length !== SALT_BYTES || ivBytes.length !== IV_BYTES) throw new Error('The random source gave the wrong number of bytes.');
    const includesSecrets = withSecrets && content.personalAI.settings.apiKey !== '';
    const salt = encodeBase64(saltBytes);
    const iv = encodeBase64(ivBytes);
    const key = await deriveWorkspaceKey(subtle, password, saltBytes);
    const header = headerText(includesSecrets, salt, iv);
    const sealed = await subtle.encrypt(
      { name: 'AES-GCM', iv: ivBytes, additionalData: new TextEncoder().encode(header), tagLength: 128 },
      key,
      new TextEncoder().encode(plaintext),
    );
    envelope = `${header.slice(0, -1)},"ciphertext":"${encodeBase64(new Uint8Array(sealed))}"}`;
  }
  if (utf8Exceeds(envelope, WORKSPACE_FILE_BYTES)) refuse('file_too_large');
  return envelope;
}

/** The codec port over this codec alone: files with the key never reach it in the desktop program. */
export function plainWorkspaceCodec(checks: PlanningChecks): WorkspaceCodecPort {
  return {
    decode: async (text, password) => ({ ...(await decodeWorkspaceFile(text, password, { checks })), credentialImported: false, credential: null }),
    encode: (snapshot, options) => encodeWorkspaceFile(snapshot, options, { checks }),
  };
}
