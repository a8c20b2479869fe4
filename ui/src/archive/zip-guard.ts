// A check of a zip archive (an XLSX workbook) before a reader opens it. A
// reader inflates every entry in memory, so a small file that inflates to
// gigabytes would exhaust the page: the directory is walked and bounded
// first, then every entry is inflated here, as a reader would, in small
// steps under a running cap on the total output, stopping the moment the cap
// is passed. Nothing inflated is kept.
//
// Entries are read through the central directory, as readers do: its sizes
// and offsets are what a reader trusts, so its compressed bytes are what is
// inflated here, whatever the local headers claim. Entries that share
// compressed bytes are inflated once per entry, as a reader would.
import { msg } from '../i18n';

// The inflater builds its tables when its module first runs: loaded with the
// first archive, not with the page.
let inflater: Promise<typeof import('fflate')> | undefined;
function loadInflater(): Promise<typeof import('fflate')> {
  inflater ??= import('fflate').catch((error: unknown) => {
    inflater = undefined;
    throw error;
  });
  return inflater;
}

export const SPREADSHEET_UNREADABLE = msg('Не удалось прочитать таблицу.');
export const SPREADSHEET_TOO_MUCH_DATA = msg('Таблица содержит слишком много данных.');

export interface ZipLimits {
  /** Entries in the central directory, at most. */
  readonly maxEntries: number;
  /** Bytes of all entries inflated, at most. */
  readonly maxInflatedBytes: number;
}

/** The limits for workbooks. */
export const WORKBOOK_ZIP_LIMITS: ZipLimits = { maxEntries: 2000, maxInflatedBytes: 25_000_000 };

export type ZipRefusalReason = 'unreadable' | 'too-large';

/** The archive was refused; the message is the source text for the reason. */
export class ZipRefusal extends Error {
  constructor(readonly reason: ZipRefusalReason) {
    super(reason === 'unreadable' ? SPREADSHEET_UNREADABLE : SPREADSHEET_TOO_MUCH_DATA);
    this.name = 'ZipRefusal';
  }
}

const refuse = (reason: ZipRefusalReason): never => {
  throw new ZipRefusal(reason);
};

const END_OF_DIRECTORY = 0x06054b50;
const DIRECTORY_ENTRY = 0x02014b50;
const LOCAL_HEADER = 0x04034b50;
const END_RECORD_SIZE = 22;
/** The end record and the longest comment it may have. */
const END_RECORD_REACH = END_RECORD_SIZE + 0xffff;
const DIRECTORY_ENTRY_SIZE = 46;
const LOCAL_HEADER_SIZE = 30;
const UNKNOWN_32 = 0xffffffff;
const ENCRYPTED = 0x0001;
const STORED = 0;
const DEFLATED = 8;
/** Compressed bytes handed to the inflater at once: deflate expands at most about 1,032 times. */
const STEP = 4096;

export interface ZipEntry {
  readonly method: number;
  readonly compressedSize: number;
  readonly localOffset: number;
}

/**
 * The central directory's entries after its checks: an end record within
 * reach of the end, 1 to `maxEntries` entries, a directory that lies before
 * the record, every entry a directory entry and not encrypted, the declared
 * sizes within the cap, and the entries ending exactly where the directory
 * does.
 */
export function zipDirectory(bytes: Uint8Array, limits: ZipLimits = WORKBOOK_ZIP_LIMITS): ZipEntry[] {
  if (bytes.length < END_RECORD_SIZE) refuse('unreadable');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u16 = (at: number) => view.getUint16(at, true);
  const u32 = (at: number) => view.getUint32(at, true);

  let end = -1;
  const lowest = Math.max(0, bytes.length - END_RECORD_REACH);
  for (let at = bytes.length - END_RECORD_SIZE; at >= lowest; at--) {
    if (u32(at) === END_OF_DIRECTORY) {
      end = at;
      break;
    }
  }
  if (end < 0) refuse('unreadable');
  const count = u16(end + 10);
  const size = u32(end + 12);
  const offset = u32(end + 16);
  if (count < 1 || count > limits.maxEntries) refuse('too-large');
  if (size === UNKNOWN_32 || offset === UNKNOWN_32 || offset + size > end) refuse('too-large');

  const entries: ZipEntry[] = [];
  const directoryEnd = offset + size;
  let declared = 0;
  let at = offset;
  for (let i = 0; i < count; i++) {
    if (at + DIRECTORY_ENTRY_SIZE > directoryEnd || u32(at) !== DIRECTORY_ENTRY) refuse('unreadable');
    if ((u16(at + 8) & ENCRYPTED) !== 0) refuse('unreadable');
    const compressedSize = u32(at + 20);
    const inflatedSize = u32(at + 24);
    if (inflatedSize === UNKNOWN_32 || compressedSize === UNKNOWN_32) refuse('too-large');
    declared += inflatedSize;
    if (declared > limits.maxInflatedBytes) refuse('too-large');
    entries.push({ method: u16(at + 10), compressedSize, localOffset: u32(at + 42) });
    at += DIRECTORY_ENTRY_SIZE + u16(at + 28) + u16(at + 30) + u16(at + 32);
  }
  if (at !== directoryEnd) refuse('unreadable');
  return entries;
}

/**
 * Refuses (ZipRefusal) an archive whose directory fails its checks, or whose
 * entries inflate past `maxInflatedBytes` in total, or that cannot be
 * inflated. Memory stays bounded by one step's output, whatever the sizes
 * the archive declares.
 */
export async function guardZip(bytes: Uint8Array, limits: ZipLimits = WORKBOOK_ZIP_LIMITS): Promise<void> {
  const entries = zipDirectory(bytes, limits);
  const { Inflate } = await loadInflater();
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let total = 0;
  const count = (length: number) => {
    total += length;
    if (total > limits.maxInflatedBytes) refuse('too-large');
  };
  for (const entry of entries) {
    const header = entry.localOffset;
    if (header + LOCAL_HEADER_SIZE > bytes.length || view.getUint32(header, true) !== LOCAL_HEADER) refuse('unreadable');
    const start = header + LOCAL_HEADER_SIZE + view.getUint16(header + 26, true) + view.getUint16(header + 28, true);
    const stop = start + entry.compressedSize;
    if (stop > bytes.length) refuse('unreadable');
    if (entry.method === STORED) {
      count(entry.compressedSize);
      continue;
    }
    if (entry.method !== DEFLATED) refuse('unreadable');
    let finished = false;
    const inflater = new Inflate((chunk, final) => {
      count(chunk.length);
      finished ||= final;
    });
    try {
      if (start === stop) inflater.push(new Uint8Array(0), true);
      for (let from = start; from < stop; from += STEP) {
        const to = Math.min(from + STEP, stop);
        inflater.push(bytes.subarray(from, to), to === stop);
      }
    } catch (error) {
      if (error instanceof ZipRefusal) throw error;
      refuse('unreadable');
    }
    if (!finished) refuse('unreadable');
  }
}
