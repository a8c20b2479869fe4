// The placeholders of a text ({p0}, {p1}, … {p10} …): filling them in, and
// recognising one rendering of a key. Recognition locates the rendering's
// fixed text between its placeholders left to right, so matching is linear
// in the length of the text (texts come from opened files; no backtracking
// pattern may run over them).

const PLACEHOLDER = /\{(p\d+)\}/g;

/** Values for the placeholders by name; undefined keeps the placeholder, null renders as nothing. */
export type PlaceholderValues = Readonly<Record<string, unknown>>;

/** The text with each placeholder that has a value replaced by it; the others stay as they are. */
export function fillPlaceholders(text: string, values: PlaceholderValues | undefined): string {
  if (values === undefined) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) => {
    if (!Object.hasOwn(values, name)) return whole;
    const value = values[name];
    if (value === undefined) return whole;
    return value === null ? '' : String(value);
  });
}

/** Placeholder names of a text in order of occurrence, repeats included. */
export function placeholdersOf(text: string): string[] {
  return Array.from(text.matchAll(PLACEHOLDER), (match) => match[1] ?? '');
}

export interface Template {
  readonly key: string;
  /** Fixed text around and between the placeholders: one more than `names`. */
  readonly segments: readonly string[];
  /** Placeholder names in order of occurrence. */
  readonly names: readonly string[];
  readonly prefix: string;
  readonly suffix: string;
}

export function templateOf(key: string, text: string): Template {
  const segments: string[] = [];
  const names: string[] = [];
  let from = 0;
  for (const match of text.matchAll(PLACEHOLDER)) {
    segments.push(text.slice(from, match.index));
    names.push(match[1] ?? '');
    from = match.index + match[0].length;
  }
  segments.push(text.slice(from));
  return { key, segments, names, prefix: segments[0] ?? '', suffix: segments[segments.length - 1] ?? '' };
}

/**
 * The values the placeholders took in `text`, or undefined when `text` is no
 * rendering of the template. Each placeholder takes as few characters as
 * possible (the earliest occurrence of the next fixed text); a placeholder
 * that occurs more than once must have taken the same text each time.
 */
export function matchTemplate(template: Template, text: string): Map<string, string> | undefined {
  const { segments, names, prefix, suffix } = template;
  const end = text.length - suffix.length;
  if (end < prefix.length || !text.startsWith(prefix) || !text.endsWith(suffix)) return undefined;
  const values = new Map<string, string>();
  let position = prefix.length;
  for (let i = 0; i < names.length; i++) {
    const name = names[i] ?? '';
    let value: string;
    if (i === names.length - 1) {
      value = text.slice(position, end);
    } else {
      const literal = segments[i + 1] ?? '';
      const at = text.indexOf(literal, position);
      if (at < 0 || at + literal.length > end) return undefined;
      value = text.slice(position, at);
      position = at + literal.length;
    }
    const earlier = values.get(name);
    if (earlier !== undefined && earlier !== value) return undefined;
    values.set(name, value);
  }
  return values;
}

/** Length of the fixed text of a key: how specific its templates are. */
export function fixedLength(key: string): number {
  return key.replace(PLACEHOLDER, '').length;
}
