// Names no identifier or key of a stored record may take: as an object key
// they would reach a prototype. The engine's record reader refuses the same.
export const RESERVED_KEYS: ReadonlySet<string> = new Set(['__proto__', 'prototype', 'constructor']);
