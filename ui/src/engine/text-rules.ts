// Character rules that the stored records share with the engine's own text
// checks: control characters (C0, DEL and C1) and UTF-16 halves without their
// partner, which a record's text may not hold.
export const CONTROL_CHARACTER = /[\u0000-\u001F\u007F-\u009F]/;
export const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

/** One line as records store names and ids: nothing around it, nothing that controls. */
export const isOneLine = (value: string): boolean => value === value.trim() && !CONTROL_CHARACTER.test(value);
