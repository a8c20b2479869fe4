// The browser's local storage as the page may use it. A worker has none, and
// a page whose origin is refused storage throws on the very read of the
// global: both count as no storage, which every caller already handles.

/** The page's local storage, or null where there is none or it may not be reached. */
export function browserStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}
