// The order dialog's moves on its id list.

/** The keys that move the selected row, by how far; Home and End go to the ends. */
export const ORDER_KEYS: Readonly<Record<string, number>> = {
  ArrowUp: -1,
  ArrowDown: 1,
  PageUp: -10,
  PageDown: 10,
  Home: -Infinity,
  End: Infinity,
};

/** `ids` with `id` moved to index `target`, clamped to the list; the same array when nothing moves. */
export function movedTo(ids: readonly string[], id: string, target: number): readonly string[] {
  const from = ids.indexOf(id);
  if (from < 0 || ids.length === 0) return ids;
  const to = Math.min(ids.length - 1, Math.max(0, target));
  if (to === from) return ids;
  const next = ids.filter((other) => other !== id);
  next.splice(to, 0, id);
  return next;
}

/** The 1-based position typed, or null when it is not an integer from 1 to `count`. */
export function parsedPosition(text: string, count: number): number | null {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return value >= 1 && value <= count ? value : null;
}
