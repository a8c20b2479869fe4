// Zip archives written by hand, so that a test can make one lie: declared
// sizes, entry counts and offsets are the test's to choose.
export interface FixtureEntry {
  readonly name: string;
  /** The entry's compressed bytes (or stored bytes, method 0). */
  readonly data: Uint8Array;
  readonly method?: 0 | 8;
  /** The inflated size the headers declare. */
  readonly declaredSize: number;
  readonly flags?: number;
  /** Point this directory entry at an earlier entry's local header. */
  readonly sameDataAs?: number;
}

/**
 * A deflate stream of about `megabytes` of zeros, written by hand (one fixed
 * Huffman block: a zero, then matches of 258 bytes at distance 1), so that
 * no test holds or compresses the zeros themselves.
 */
export function deflatedZeros(megabytes: number): Uint8Array {
  const matches = Math.ceil((megabytes * (1 << 20)) / 258);
  const out = new Uint8Array(Math.ceil((3 + 8 + 13 * matches + 7) / 8) + 1);
  let bit = 0;
  const put = (value: number, width: number) => {
    for (let i = 0; i < width; i++, bit++) if ((value >> i) & 1) out[bit >> 3]! |= 1 << (bit & 7);
  };
  /** Huffman codes go most significant bit first. */
  const code = (value: number, width: number) => {
    for (let i = width - 1; i >= 0; i--, bit++) if ((value >> i) & 1) out[bit >> 3]! |= 1 << (bit & 7);
  };
  put(1, 1); // last block
  put(1, 2); // fixed codes
  code(0x30, 8); // literal 0
  for (let i = 0; i < matches; i++) {
    code(0xc5, 8); // length 258
    code(0, 5); // distance 1
  }
  code(0, 7); // end of block
  return out;
}

export function concat(parts: readonly Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

export function zipOf(entries: readonly FixtureEntry[], { count }: { count?: number } = {}): Uint8Array {
  const encoder = new TextEncoder();
  const locals: Uint8Array[] = [];
  const offsets: number[] = [];
  let at = 0;
  entries.forEach((entry) => {
    if (entry.sameDataAs !== undefined) {
      offsets.push(offsets[entry.sameDataAs]!);
      return;
    }
    const name = encoder.encode(entry.name);
    const header = new Uint8Array(30 + name.length);
    const view = new DataView(header.buffer);
    view.setUint32(0, 0x04034b50, true);
    view.setUint16(4, 20, true);
    view.setUint16(6, entry.flags ?? 0, true);
    view.setUint16(8, entry.method ?? 8, true);
    view.setUint32(18, entry.data.length, true);
    view.setUint32(22, entry.declaredSize, true);
    view.setUint16(26, name.length, true);
    header.set(name, 30);
    offsets.push(at);
    locals.push(header, entry.data);
    at += header.length + entry.data.length;
  });
  const directory: Uint8Array[] = [];
  entries.forEach((entry, i) => {
    const source = entry.sameDataAs === undefined ? entry : entries[entry.sameDataAs]!;
    const name = encoder.encode(entry.name);
    const record = new Uint8Array(46 + name.length);
    const view = new DataView(record.buffer);
    view.setUint32(0, 0x02014b50, true);
    view.setUint16(8, entry.flags ?? 0, true);
    view.setUint16(10, source.method ?? 8, true);
    view.setUint32(20, source.data.length, true);
    view.setUint32(24, entry.declaredSize, true);
    view.setUint16(28, name.length, true);
    view.setUint32(42, offsets[i]!, true);
    record.set(name, 46);
    directory.push(record);
  });
  const directoryBytes = concat(directory);
  const end = new Uint8Array(22);
  const view = new DataView(end.buffer);
  view.setUint32(0, 0x06054b50, true);
  view.setUint16(8, count ?? entries.length, true);
  view.setUint16(10, count ?? entries.length, true);
  view.setUint32(12, directoryBytes.length, true);
  view.setUint32(16, at, true);
  return concat([...locals, directoryBytes, end]);
}
