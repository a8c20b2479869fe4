// The kinds of value the workspace snapshot is made of. Lengths count UTF-16
// code units, as JavaScript strings do.
import * as z from 'zod';
import { RESERVED_KEYS } from '../engine';

export const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** Defines a member rather than assigning it: a "__proto__" member stays a member. */
export function defineMember(target: object, name: string, value: unknown): void {
  Object.defineProperty(target, name, { value, enumerable: true, writable: true, configurable: true });
}

export const identifier = z
  .string()
  .min(1)
  .max(200)
  .refine((id) => !RESERVED_KEYS.has(id), 'reserved identifier');
export const text = z.string().max(20_000);
export const num = z.number();
export const int = z.int();

const RFC3339 = /^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.\d+)?(?:[Zz]|[+-](\d{2}):(\d{2}))$/;
const DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

/**
 * An RFC 3339 date and time, read by this one rule: browsers' Date.parse
 * differ in what else they take, and a file must read alike everywhere. A
 * leap second is refused, as a Date cannot hold it.
 */
export function isDateTime(value: string): boolean {
  const match = RFC3339.exec(value);
  if (match === null) return false;
  const [year, month, day, hour, minute, second] = match.slice(1, 7).map(Number) as [number, number, number, number, number, number];
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  const days = month === 2 && leap ? 29 : DAYS[month - 1];
  if (days === undefined || day < 1 || day > days || hour > 23 || minute > 59 || second > 59) return false;
  if (match[7] !== undefined && (Number(match[7]) > 23 || Number(match[8]) > 59)) return false;
  return true;
}

export const timestamp = z.string().max(64).refine(isDateTime, 'not a date and time');

/** A record the engine owns and reads strictly itself: here only an object. */
export const engineRecord = z.custom<object>(isPlainObject, 'not an object');

/** How deep the page lets JSON nest, as the engine's reader does. */
export const JSON_DEPTH_LIMIT = 256;

/**
 * Whether a parsed JSON value nests arrays and objects deeper than `limit`
 * (a value that is one object is one level deep). Found without recursion:
 * what walks the value afterwards (the schema, the serialiser) recurses, and
 * would run out of stack on a hostile file.
 */
export function nestsDeeperThan(value: unknown, limit: number = JSON_DEPTH_LIMIT): boolean {
  const values: unknown[] = [value];
  const depths: number[] = [1];
  while (values.length > 0) {
    const next = values.pop();
    const depth = depths.pop()!;
    if (typeof next !== 'object' || next === null) continue;
    if (depth > limit) return true;
    for (const member of Array.isArray(next) ? next : Object.values(next)) {
      if (typeof member === 'object' && member !== null) {
        values.push(member);
        depths.push(depth + 1);
      }
    }
  }
  return false;
}

/**
 * Resolves in a task of its own, after what the page has queued meanwhile
 * (input, rendering, timers): long work pauses here so that no single task
 * holds the page's thread for all of it. A timer would wait 4 ms or more.
 */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}
