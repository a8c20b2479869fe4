// The account record the service answers to GET /session and to a
// successful sign-in: who is signed in, their organisations and, read by the
// panel, the state of two-factor protection.
import { z } from 'zod';
import { CloudHttpError } from './request';

const id = z.string().min(1).max(256);

export const cloudRoleSchema = z.enum(['owner', 'editor', 'viewer', 'loader']);
export type CloudRole = z.infer<typeof cloudRoleSchema>;

const factorSchema = z.strictObject({
  id,
  factorType: z.string().max(64),
  status: z.enum(['verified', 'unverified']),
  friendlyName: z.string().max(200).nullable().optional(),
});
export type CloudFactor = z.infer<typeof factorSchema>;

const mfaSchema = z.strictObject({
  currentLevel: z.string().max(16).optional(),
  required: z.boolean().optional(),
  factors: z.array(factorSchema).max(100).optional(),
});

export const cloudAccountSessionSchema = z.strictObject({
  user: z.strictObject({ id, email: z.string().max(320) }).nullable(),
  organizations: z.array(z.strictObject({ id, name: z.string().max(200), role: cloudRoleSchema })).max(1000),
  mfa: mfaSchema.optional(),
  organizationsStatus: z.string().max(64).optional(),
  confirmationRequired: z.boolean().optional(),
});
export type CloudAccountSession = z.infer<typeof cloudAccountSessionSchema>;
export type CloudUser = NonNullable<CloudAccountSession['user']>;

export function isCloudAccountSession(value: unknown): value is CloudAccountSession {
  return cloudAccountSessionSchema.safeParse(value).success;
}

/** The record, or CloudHttpError 502 "invalid_cloud_session". */
export function readCloudAccountSession(value: unknown): CloudAccountSession {
  const parsed = cloudAccountSessionSchema.safeParse(value);
  if (!parsed.success) throw new CloudHttpError(502, 'invalid_cloud_session');
  return parsed.data;
}

export const EMPTY_ACCOUNT: CloudAccountSession = Object.freeze({ user: null, organizations: [] });
