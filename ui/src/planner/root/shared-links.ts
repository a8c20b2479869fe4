// The links of local projects to team server projects, kept in local storage.
// Stored text is outside input: it is read through a strict schema into a
// Map, and entries whose ids could reach an object's prototype are refused.
import * as z from 'zod';
import { browserStorage } from '../../browser-storage';
import { RESERVED_KEYS } from '../../engine';
import type { SharedProjectLink } from '../state';

export const SHARED_LINKS_KEY = 'tessmorvelle.shared-links.v1';

const id = z
  .string()
  .min(1)
  .max(200)
  .refine((value) => !RESERVED_KEYS.has(value));

const linkSchema = z.strictObject({
  projectId: id,
  baseRevision: id,
  number: z.int().min(1).max(1_000_000_000),
});

/** The stored map; unreadable text gives an empty map, malformed or reserved entries are left out. */
export function parseSharedLinks(text: string | null): Map<string, SharedProjectLink> {
  const links = new Map<string, SharedProjectLink>();
  if (text === null) return links;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return links;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return links;
  for (const [key, entry] of Object.entries(value)) {
    if (!id.safeParse(key).success) continue;
    const parsed = linkSchema.safeParse(entry);
    if (parsed.success) links.set(key, parsed.data);
  }
  return links;
}

export function readSharedLinks(storage: Pick<Storage, 'getItem'> | null = browserStorage()): Map<string, SharedProjectLink> {
  try {
    return parseSharedLinks(storage?.getItem(SHARED_LINKS_KEY) ?? null);
  } catch {
    return new Map();
  }
}

/** Writes the map on every change; throws when the storage refuses, so the caller can say so. */
export function writeSharedLinks(links: ReadonlyMap<string, SharedProjectLink>, storage: Pick<Storage, 'setItem'> | null = browserStorage()): void {
  if (!storage) throw new Error('Local storage is not available.');
  const record: Record<string, SharedProjectLink> = Object.create(null);
  for (const [key, link] of links) record[key] = link;
  storage.setItem(SHARED_LINKS_KEY, JSON.stringify(record));
}
