// JSON text of workspace records, remembered per object. Records are
// immutable values, so an object's text never changes: after a change of
// one row, the next autosave writes out that row, its list and the records
// that hold them, and joins the remembered text of everything else, instead
// of serialising the whole workspace again on the page's thread.
//
// The text is exactly JSON.stringify's for plain data (objects with own
// enumerable members, arrays, strings, numbers, booleans, null).

const texts = new WeakMap<object, string>();

function member(value: unknown): string | undefined {
  if (value === null) return 'null';
  switch (typeof value) {
    case 'object':
      return objectText(value);
    case 'string':
    case 'boolean':
      return JSON.stringify(value);
    case 'number':
      return Number.isFinite(value) ? JSON.stringify(value) : 'null';
    default:
      // undefined, functions and symbols are left out of objects (null in arrays).
      return undefined;
  }
}

function objectText(value: object): string {
  const known = texts.get(value);
  if (known !== undefined) return known;
  // Records hold no dates or other values with their own JSON form.
  if (typeof (value as { toJSON?: unknown }).toJSON === 'function') return JSON.stringify(value);
  let text: string;
  if (Array.isArray(value)) {
    const items: string[] = [];
    for (const item of value) items.push(member(item) ?? 'null');
    text = `[${items.join(',')}]`;
  } else {
    const members: string[] = [];
    for (const name of Object.keys(value)) {
      const part = member((value as Record<string, unknown>)[name]);
      if (part !== undefined) members.push(`${JSON.stringify(name)}:${part}`);
    }
    text = `{${members.join(',')}}`;
  }
  texts.set(value, text);
  return text;
}

/** JSON.stringify(value) of plain, unchanging data, with each object's text remembered. */
export function recordsJson(value: unknown): string {
  return member(value) ?? 'null';
}
