// The personal AI settings as the workspace stores them.
import * as z from 'zod';
import { msg } from '../i18n';
import { isProviderKeyShape } from '../shell';
import { AIStoredFormError } from './stored-error';

export interface PersonalAISettings {
  readonly apiKey: string;
  readonly modelId: string;
  readonly maxOutputTokens: number;
  readonly maxCostUsd: number;
}

export const DAMAGED_AI_SETTINGS = msg('Настройки личного ИИ повреждены.');

export const MODEL_ID_MAX_LENGTH = 160;
const MODEL_ID = /^[A-Za-z0-9._:/-]*$/;

export const defaultAISettings: PersonalAISettings = Object.freeze({
  apiKey: '',
  modelId: '',
  maxOutputTokens: 2048,
  maxCostUsd: 0.05,
});

// A stored key is kept as it was typed, so its shape is checked untrimmed.
const storedKey = z
  .string()
  .max(500)
  .refine((key) => key === '' || (key === key.trim() && isProviderKeyShape(key)));

export const personalAISettingsSchema = z.strictObject({
  apiKey: storedKey,
  modelId: z.string().max(MODEL_ID_MAX_LENGTH).regex(MODEL_ID),
  maxOutputTokens: z.int().min(512).max(4000),
  maxCostUsd: z.number().min(0).max(1),
});

/** The settings as they came when they keep every rule; the damage error otherwise. */
export function normalizeAISettings(value: unknown): PersonalAISettings {
  if (!personalAISettingsSchema.safeParse(value).success) throw new AIStoredFormError(DAMAGED_AI_SETTINGS);
  return value as PersonalAISettings;
}
