// The interface's copy of the cloud route table: the same document the host
// embeds, used to refuse a call before it costs a host command. The host
// checks again; its answer is the one that counts.
import { z } from 'zod';
import { platformLimits } from '../shell';
import document from './desktop-cloud-routes.json';

export type RouteSession = 'none' | 'optional' | 'required';

const ruleSchema = z.strictObject({
  method: z.string().min(1).max(16),
  pattern: z.string().startsWith('/').max(256),
  query: z.array(z.string().min(1).max(64)).max(16),
  organization: z.boolean(),
  cookieAuthority: z.boolean(),
  session: z.enum(['none', 'optional', 'required']),
  maxBodyBytes: z.number().int().nonnegative(),
  maxResponseBytes: z.number().int().nonnegative(),
});
export type RouteRule = Readonly<z.infer<typeof ruleSchema>>;

const contractSchema = z.strictObject({ contract: z.string(), routes: z.array(ruleSchema).max(256) });

export const routeContract: Readonly<{ contract: string; routes: readonly RouteRule[] }> = Object.freeze(contractSchema.parse(document));

const PATH_MAX_LENGTH = 256;

/** Canonical UUID text: 8-4-4-4-12 hexadecimal digits, version 1..8, variant 8, 9, a or b; either case. */
export function isUuid(text: unknown): text is string {
  return typeof text === 'string' && /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i.test(text);
}

const isVersion = (segment: string) => /^[1-9][0-9]{0,15}$/.test(segment);

function isPathForm(path: string): boolean {
  if (path.length === 0 || path.length > PATH_MAX_LENGTH || !path.startsWith('/')) return false;
  if (path.includes('..') || path.includes('//')) return false;
  for (let i = 0; i < path.length; i += 1) {
    const code = path.charCodeAt(i);
    if (code < 0x21 || code > 0x7e || code === 0x3f || code === 0x23) return false;
  }
  return true;
}

function fits(pattern: string, segment: string): boolean {
  if (pattern === ':version') return isVersion(segment);
  if (pattern === ':uuid') return isUuid(segment);
  return pattern === segment;
}

/** The first rule whose method and pattern fit the path proper (no query), or null. */
export function matchRoute(method: string, path: string): RouteRule | null {
  if (!isPathForm(path)) return null;
  const wanted = path.split('/');
  for (const rule of routeContract.routes) {
    if (rule.method !== method) continue;
    const pattern = rule.pattern.split('/');
    if (pattern.length !== wanted.length) continue;
    if (pattern.every((segment, index) => fits(segment, wanted[index] as string))) return rule;
  }
  return null;
}

export interface CheckedRoute {
  readonly rule: RouteRule;
  /** The path without its query. */
  readonly path: string;
  /** The parsed pairs, or null when the call carries none. */
  readonly query: Readonly<Record<string, string>> | null;
}

// U+0000..U+001F and U+007F.
const CONTROL = /[\u0000-\u001f\u007f]/;

/** The route check of a call whose path may carry a query; null refuses it. */
export function checkRoute(method: string, target: string): CheckedRoute | null {
  if (typeof target !== 'string' || target.includes('#')) return null;
  const mark = target.indexOf('?');
  const path = mark < 0 ? target : target.slice(0, mark);
  const rule = matchRoute(method, path);
  if (!rule) return null;
  const pairs = mark < 0 ? [] : [...new URLSearchParams(target.slice(mark + 1))];
  if (pairs.length === 0) return { rule, path, query: null };
  const query: Record<string, string> = Object.create(null);
  for (const [key, value] of pairs) {
    if (!rule.query.includes(key) || Object.hasOwn(query, key)) return null;
    if (value.length > platformLimits.cloudQueryValueMaxLength || CONTROL.test(value)) return null;
    query[key] = value;
  }
  return { rule, path, query };
}
