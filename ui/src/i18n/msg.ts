// The marker of a catalogue key held in a constant or passed around before it
// is translated: the catalogue check finds every key in code through it (and
// through the literal first argument of `translate`).

/** Returns `key` unchanged; marks it as a catalogue key. */
export function msg<const Key extends string>(key: Key): Key {
  return key;
}
