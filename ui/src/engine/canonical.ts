// The one canonical JSON writer of the interface, the same text the engine's
// canonical writer gives: members sorted by UTF-16 code units, undefined
// members dropped, numbers and strings as JSON.stringify writes them. Rows
// rebuilt with their keys in another order write the same text, which is
// what "differs as JSON text" means wherever records are compared.

/** Canonical JSON text of a JSON-like value. */
export function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map((item) => (item === undefined ? 'null' : canonicalJson(item))).join(',')}]`;
  if (value !== null && typeof value === 'object') {
    const record = value as Record<string, unknown>;
    // The default sort compares UTF-16 code units, the order the engine uses.
    const members = Object.keys(record)
      .filter((key) => record[key] !== undefined)
      .sort()
      .map((key) => `${JSON.stringify(key)}:${canonicalJson(record[key])}`);
    return `{${members.join(',')}}`;
  }
  return JSON.stringify(value) ?? 'null';
}
