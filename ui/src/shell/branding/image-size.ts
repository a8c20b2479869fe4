// Image size read from the file's own header, before anything decodes it.
import { LOGO_MAX_SIDE, pngHeaderSize, type ImageSize } from './profile';

const be16 = (bytes: Uint8Array, at: number) => (bytes[at]! << 8) | bytes[at + 1]!;
const le16 = (bytes: Uint8Array, at: number) => bytes[at]! | (bytes[at + 1]! << 8);
const le24 = (bytes: Uint8Array, at: number) => bytes[at]! | (bytes[at + 1]! << 8) | (bytes[at + 2]! << 16);
const le32 = (bytes: Uint8Array, at: number) => (le24(bytes, at) | (bytes[at + 3]! << 24)) >>> 0;
const ascii = (bytes: Uint8Array, at: number, length: number) => String.fromCharCode(...bytes.subarray(at, at + length));

const START_OF_FRAME = new Set([0xc0, 0xc1, 0xc2, 0xc3, 0xc5, 0xc6, 0xc7, 0xc9, 0xca, 0xcb, 0xcd, 0xce, 0xcf]);
const START_OF_SCAN = 0xda;
const END_OF_IMAGE = 0xd9;

function jpegSize(bytes: Uint8Array): ImageSize | null {
  if (bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  let at = 2;
  while (at < bytes.length) {
    if (bytes[at] !== 0xff) return null;
    while (at < bytes.length && bytes[at] === 0xff) at += 1;
    if (at >= bytes.length) return null;
    const marker = bytes[at]!;
    at += 1;
    // A frame header after the scan is not trusted: the header must come first.
    if (marker === START_OF_SCAN || marker === END_OF_IMAGE) return null;
    if (at + 2 > bytes.length) return null;
    const length = be16(bytes, at);
    if (length < 2 || at + length > bytes.length) return null;
    if (START_OF_FRAME.has(marker)) {
      if (length < 8) return null;
      return { width: be16(bytes, at + 5), height: be16(bytes, at + 3) };
    }
    at += length;
  }
  return null;
}

function webpSize(bytes: Uint8Array): ImageSize | null {
  if (bytes.length < 25 || ascii(bytes, 0, 4) !== 'RIFF' || ascii(bytes, 8, 4) !== 'WEBP') return null;
  if (le32(bytes, 4) + 8 > bytes.length || le32(bytes, 16) + 20 > bytes.length) return null;
  switch (ascii(bytes, 12, 4)) {
    case 'VP8X':
      if (bytes.length < 30) return null;
      return { width: 1 + le24(bytes, 24), height: 1 + le24(bytes, 27) };
    case 'VP8L': {
      if (bytes[20] !== 0x2f) return null;
      const b21 = bytes[21]!;
      const b22 = bytes[22]!;
      const b23 = bytes[23]!;
      const b24 = bytes[24]!;
      return { width: 1 + b21 + (b22 & 0x3f) * 256, height: 1 + (b22 >> 6) + b23 * 4 + (b24 & 0x0f) * 1024 };
    }
    case 'VP8 ':
      if (bytes.length < 30 || bytes[23] !== 0x9d || bytes[24] !== 0x01 || bytes[25] !== 0x2a) return null;
      return { width: le16(bytes, 26) & 0x3fff, height: le16(bytes, 28) & 0x3fff };
    default:
      return null;
  }
}

/** Width and height from the image's own header, when both lie within 1..maxSide. */
export function sniffImageSize(bytes: Uint8Array, mediaType: string, maxSide: number = LOGO_MAX_SIDE): ImageSize | null {
  if (!Number.isInteger(maxSide) || maxSide <= 0) return null;
  const size = mediaType === 'image/png' ? pngHeaderSize(bytes) : mediaType === 'image/jpeg' ? jpegSize(bytes) : mediaType === 'image/webp' ? webpSize(bytes) : null;
  if (!size) return null;
  const fits = (side: number) => side >= 1 && side <= maxSide;
  return fits(size.width) && fits(size.height) ? size : null;
}
