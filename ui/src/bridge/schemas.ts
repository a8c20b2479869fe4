// Strict shapes of every record the host sends: undeclared keys, wrong
// types and oversized texts are refused before anything reads them.
import * as z from 'zod';

// The page's policy forbids generated code; zod must interpret, not compile.
z.config({ jitless: true });

const text = (max = 4096) => z.string().max(max);
const count = z.number().int().nonnegative().refine(Number.isSafeInteger);

export const appErrorSchema = z.strictObject({
  code: z.string().regex(/^[a-z][a-z0-9_]{0,63}$/),
  message: text().optional(),
  retryAfterSeconds: count.optional(),
  detail: z.record(z.string(), z.unknown()).optional(),
});
export type AppError = z.infer<typeof appErrorSchema>;

export function envelopeSchema<T extends z.ZodType>(value: T) {
  return z.union([
    z.strictObject({ ok: z.literal(true), value: value }),
    z.strictObject({ ok: z.literal(false), cancelled: z.literal(true) }),
    z.strictObject({ ok: z.literal(false), error: appErrorSchema }),
  ]);
}
export const emptyEnvelopeSchema = z.union([
  z.strictObject({ ok: z.literal(true), value: z.unknown().optional() }),
  z.strictObject({ ok: z.literal(false), cancelled: z.literal(true) }),
  z.strictObject({ ok: z.literal(false), error: appErrorSchema }),
]);
export type Envelope<T> = { ok: true; value: T } | { ok: false; cancelled: true } | { ok: false; error: AppError };

export const bridgeVersionSchema = z.strictObject({
  contract: text(64),
  app: text(64),
  platform: text(64),
  arch: text(64),
  webview: text(256).nullable(),
  // Whether the host saw the page's process in its sandbox.
  sandbox: z.enum(['on', 'off']),
});
export type BridgeVersion = z.infer<typeof bridgeVersionSchema>;

export const platformCapabilitiesSchema = z.strictObject({
  kind: text(64),
  nativeFiles: z.boolean(),
  nativeRecovery: z.boolean(),
  cloudBroker: z.boolean(),
  aiBroker: z.boolean(),
  vault: text(64),
  hostClose: z.boolean(),
  fileAssociation: z.boolean(),
  singleInstance: z.boolean(),
  pwa: z.boolean(),
  updater: text(64),
  externalLinks: text(64),
});
export type PlatformCapabilities = z.infer<typeof platformCapabilitiesSchema>;

export const fileDescriptorSchema = z.strictObject({
  ref: text(256),
  displayName: text(1024),
  size: count,
  digest: text(256).nullable(),
  modifiedAt: text(64).nullable(),
  kind: text(64),
});
export type FileDescriptor = z.infer<typeof fileDescriptorSchema>;

export const fileOpenedSchema = z.strictObject({
  descriptor: fileDescriptorSchema,
  source: z.enum(['association', 'second-instance']),
});
export type FileOpened = z.infer<typeof fileOpenedSchema>;

export const menuActionSchema = z.strictObject({ action: text(128) });

export const fileReadHeaderSchema = envelopeSchema(
  z.strictObject({ descriptor: fileDescriptorSchema, encoding: z.enum(['utf-8', 'bytes']) }),
);

const recoveryRecordHeadSchema = z.strictObject({
  revision: count,
  fileName: text(1024),
  savedDigest: text(256).nullable(),
  savedAt: text(64),
});
export const recoveryReadHeaderSchema = z.strictObject({
  status: text(64),
  record: recoveryRecordHeadSchema.nullable(),
  previous: z.strictObject({ revision: count, savedAt: text(64) }).nullable(),
  error: appErrorSchema.optional(),
  original: z.boolean(),
  originalBytes: count.optional(),
});

export const cloudSessionSchema = z.strictObject({
  epoch: count,
  state: z.enum(['signedOut', 'provisional', 'signedIn']),
  userId: text(256).nullable(),
  expectedUserId: text(256).nullable(),
  remembered: z.boolean(),
  storage: text(64),
  jarExpiresAt: text(64).nullable(),
  busy: z.boolean(),
  staleVaultRecord: z.enum(['pending', 'unprotected']).optional(),
});
export type CloudSession = z.infer<typeof cloudSessionSchema>;

/** The host's credential store as it stood when the record was read. */
export const vaultStatusSchema = z.strictObject({
  backend: z.enum(['keychain', 'credential-manager', 'secret-service', 'memory', 'none']),
  state: z.enum(['available', 'locked', 'unavailable', 'denied']),
  persistent: z.boolean(),
  detail: text(256).nullable(),
});
export type VaultStatus = z.infer<typeof vaultStatusSchema>;

export const credentialStatusSchema = z.strictObject({
  provider: text(64),
  configured: z.boolean(),
  storage: z.enum(['vault', 'session', 'none']),
  label: text(256).nullable(),
  updatedAt: text(64).nullable(),
  vault: vaultStatusSchema,
  staleVaultRecord: z.enum(['pending', 'unprotected']).optional(),
});
export type CredentialStatus = z.infer<typeof credentialStatusSchema>;

export class MalformedAnswerError extends Error {
  constructor(readonly what: string) {
    super(`Malformed desktop answer: ${what}`);
    this.name = 'MalformedAnswerError';
  }
}

export function parseStrict<T extends z.ZodType>(schema: T, value: unknown, what: string): z.infer<T> {
  const result = schema.safeParse(value);
  if (!result.success) throw new MalformedAnswerError(what);
  return result.data;
}
