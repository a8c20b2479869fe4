// The byte frame of the commands that carry bytes: the header's UTF-8
// length as a little-endian u32, the header (one JSON object), then the
// payload to the end.
import { MAX_FRAME_HEADER_BYTES } from './contract';

export const FRAME_TOO_LARGE = 'Desktop request header is too large.';
export const MALFORMED_RESPONSE = 'Malformed desktop response.';

const LENGTH_BYTES = 4;
const encoder = new TextEncoder();
const strictDecoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

export function encodeFrame(header: Record<string, unknown>, payload: Uint8Array): Uint8Array {
  const text = encoder.encode(JSON.stringify(header));
  if (text.length > MAX_FRAME_HEADER_BYTES) throw new Error(FRAME_TOO_LARGE);
  const out = new Uint8Array(LENGTH_BYTES + text.length + payload.length);
  new DataView(out.buffer).setUint32(0, text.length, true);
  out.set(text, LENGTH_BYTES);
  out.set(payload, LENGTH_BYTES + text.length);
  return out;
}

export type DecodedFrame = { header: Record<string, unknown>; payload: Uint8Array };

// The header must be one JSON object in strict UTF-8; the payload is a view
// into the frame, not a copy.
export function decodeFrame(frame: Uint8Array): DecodedFrame {
  if (frame.length < LENGTH_BYTES) throw new Error(MALFORMED_RESPONSE);
  const length = new DataView(frame.buffer, frame.byteOffset, frame.byteLength).getUint32(0, true);
  if (length > MAX_FRAME_HEADER_BYTES || length > frame.length - LENGTH_BYTES) throw new Error(MALFORMED_RESPONSE);
  let header: unknown;
  try {
    header = JSON.parse(strictDecoder.decode(frame.subarray(LENGTH_BYTES, LENGTH_BYTES + length)));
  } catch {
    throw new Error(MALFORMED_RESPONSE);
  }
  if (typeof header !== 'object' || header === null || Array.isArray(header)) throw new Error(MALFORMED_RESPONSE);
  return { header: header as Record<string, unknown>, payload: frame.subarray(LENGTH_BYTES + length) };
}

export function decodeUtf8Strict(bytes: Uint8Array): string {
  try {
    return strictDecoder.decode(bytes);
  } catch {
    throw new Error(MALFORMED_RESPONSE);
  }
}
