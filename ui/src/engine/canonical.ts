// The one canonical JSON writer of the interface, the same text the engine's
// canonical writer gives: members sorted by UTF-16 code units, undefined
// members dropped, numbers and strings as JSON.stringify writes them. Rows
// rebuilt with their keys in another order write the same text, which is
// what "differs as JSON text" means wherever records are compared.
//
// Written in one pass into a single string, as sync digests whole
// workspaces of several MiB with it: no array of member texts per object,
// and the sorted order of a key list seen before, with its keys already
// quoted, taken from a small cache.

/** Canonical JSON text of a JSON-like value. */
export function canonicalJson(value: unknown): string {
  return write(value);
}

// JSON.stringify escapes quotes, backslashes, controls and lone surrogates;
// a text with none of these (surrogates of any kind sent the slow way) is
// written as it stands.
const ESCAPED = /["\\\u0000-\u001f\ud800-\udfff]/;
const quote = (text: string): string => (ESCAPED.test(text) ? JSON.stringify(text) : `"${text}"`);

function write(value: unknown): string {
  switch (typeof value) {
    case 'string':
      return quote(value);
    case 'number':
      // As JSON.stringify: finite numbers as ToString writes them (-0 as "0"), others null.
      return Number.isFinite(value) ? String(value) : 'null';
    case 'boolean':
      return value ? 'true' : 'false';
    case 'object':
      if (value === null) return 'null';
      return Array.isArray(value) ? writeArray(value) : writeObject(value as Record<string, unknown>);
    default:
      // undefined, functions and symbols as null; a bigint throws as JSON.stringify does.
      return JSON.stringify(value) ?? 'null';
  }
}

function writeArray(items: readonly unknown[]): string {
  let out = '[';
  for (let i = 0; i < items.length; i++) {
    if (i > 0) out += ',';
    const item = items[i];
    // A hole stays empty, as the writer this replaces (map and join) left it.
    if (item !== undefined) out += write(item);
    else if (i in items) out += 'null';
  }
  return `${out}]`;
}

function writeObject(record: Record<string, unknown>): string {
  const order = orderOf(Object.keys(record));
  // Values in the order the keys were listed: one native call instead of a keyed lookup per member.
  const values = Object.values(record);
  let out = '{';
  let first = true;
  for (let i = 0; i < order.positions.length; i++) {
    const member = values[order.positions[i] as number];
    if (member === undefined) continue;
    if (first) first = false;
    else out += ',';
    out += order.names[i] as string;
    out += write(member);
  }
  return `${out}}`;
}

/** A key list's sorted order: positions into the list and each key written out with its colon. */
interface KeyOrder {
  readonly keys: readonly string[];
  readonly positions: readonly number[];
  readonly names: readonly string[];
}

// Key orders by their list's first key; an order is reused only for the same
// keys in the same sequence. Records keyed by ids make new lists without
// end, so the cache is bounded and starts over when full.
const ORDER_BUCKET = 4;
const ORDER_FIRST_KEYS = 1024;
const orders = new Map<string, KeyOrder[]>();

function sameKeys(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function orderOf(keys: string[]): KeyOrder {
  const head = keys.length > 0 ? (keys[0] as string) : '';
  let bucket = orders.get(head);
  if (bucket) {
    for (const order of bucket) if (sameKeys(order.keys, keys)) return order;
  } else {
    if (orders.size >= ORDER_FIRST_KEYS) orders.clear();
    bucket = [];
    orders.set(head, bucket);
  }
  // By UTF-16 code units, as the default sort compares and the engine orders; keys are distinct.
  const positions = keys.map((_, i) => i).sort((a, b) => ((keys[a] as string) < (keys[b] as string) ? -1 : 1));
  const order: KeyOrder = { keys, positions, names: positions.map((i) => `${quote(keys[i] as string)}:`) };
  if (bucket.length >= ORDER_BUCKET) bucket.shift();
  bucket.push(order);
  return order;
}
