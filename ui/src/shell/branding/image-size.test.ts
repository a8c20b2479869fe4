import { describe, expect, it } from 'vitest';
import { sniffImageSize } from './image-size';

const be32 = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const le32 = (n: number) => [n & 255, (n >>> 8) & 255, (n >>> 16) & 255, (n >>> 24) & 255];
const le24 = (n: number) => [n & 255, (n >>> 8) & 255, (n >>> 16) & 255];
const be16 = (n: number) => [(n >>> 8) & 255, n & 255];
const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));

const png = (width: number, height: number, chunkLength = 13, type = 'IHDR') =>
  new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, ...be32(chunkLength), ...ascii(type), ...be32(width), ...be32(height), 8, 6, 0, 0, 0, 0, 0, 0, 0]);

const segment = (marker: number, body: number[]) => [0xff, marker, ...be16(body.length + 2), ...body];
const sof = (marker: number, width: number, height: number) => segment(marker, [8, ...be16(height), ...be16(width), 3, 1, 0x11, 0]);
const jpeg = (...segments: number[][]) => new Uint8Array([0xff, 0xd8, ...segments.flat()]);
const app0 = segment(0xe0, [...ascii('JFIF'), 0, 1, 1, 0, 0, 1, 0, 1, 0, 0]);

const riff = (chunk: string, payload: number[], riffSizeExtra = 0) => {
  const body = [...ascii('WEBP'), ...ascii(chunk), ...le32(payload.length), ...payload];
  return new Uint8Array([...ascii('RIFF'), ...le32(body.length + riffSizeExtra), ...body]);
};
const vp8x = (width: number, height: number) => riff('VP8X', [0, 0, 0, 0, ...le24(width - 1), ...le24(height - 1)]);
const vp8l = (width: number, height: number, signature = 0x2f) => {
  const w = width - 1;
  const h = height - 1;
  // 14 bits each, packed little-endian after the signature byte.
  const bits = w | (h << 14);
  return riff('VP8L', [signature, bits & 255, (bits >>> 8) & 255, (bits >>> 16) & 255, (bits >>> 24) & 255, 0]);
};
const vp8 = (width: number, height: number, start = [0x9d, 0x01, 0x2a]) => riff('VP8 ', [0, 0, 0, ...start, width & 255, width >> 8, height & 255, height >> 8, 0, 0]);

describe('sniffImageSize', () => {
  it.each<[string, Uint8Array, string, { width: number; height: number } | null]>([
    ['png', png(640, 480), 'image/png', { width: 640, height: 480 }],
    ['png at the side limit', png(2048, 1), 'image/png', { width: 2048, height: 1 }],
    ['png over the side limit', png(2049, 10), 'image/png', null],
    ['png of zero width', png(0, 10), 'image/png', null],
    ['png with a first chunk of another length', png(10, 10, 14), 'image/png', null],
    ['png whose first chunk is not IHDR', png(10, 10, 13, 'IDAT'), 'image/png', null],
    ['png cut below 33 bytes', png(10, 10).subarray(0, 32), 'image/png', null],
    ['png bytes named as jpeg', png(10, 10), 'image/jpeg', null],
    ['png bytes of another media type', png(10, 10), 'image/gif', null],
    ['jpeg with the frame after an app segment', jpeg(app0, sof(0xc0, 300, 200)), 'image/jpeg', { width: 300, height: 200 }],
    ['progressive jpeg', jpeg(sof(0xc2, 17, 33)), 'image/jpeg', { width: 17, height: 33 }],
    ['jpeg with fill bytes before a marker', jpeg([0xff, 0xff], app0, [0xff], sof(0xc1, 5, 6)), 'image/jpeg', { width: 5, height: 6 }],
    ['jpeg whose frame follows the scan', jpeg(app0, segment(0xda, [1, 1, 0, 0, 63, 0]), sof(0xc0, 10, 10)), 'image/jpeg', null],
    ['jpeg that ends before a frame', jpeg(app0, [0xff, 0xd9]), 'image/jpeg', null],
    ['jpeg whose frame is too short', jpeg(segment(0xc0, [8, 0, 10, 0])), 'image/jpeg', null],
    ['jpeg whose segment runs past the end', jpeg([0xff, 0xe0, 0x00, 0x40, 1, 2, 3]), 'image/jpeg', null],
    ['jpeg with a segment length below 2', jpeg([0xff, 0xe0, 0x00, 0x01], sof(0xc0, 10, 10)), 'image/jpeg', null],
    ['jpeg with stray bytes between segments', jpeg(app0, [0x00], sof(0xc0, 10, 10)), 'image/jpeg', null],
    ['jpeg with DHT (0xC4, not a frame) then a frame', jpeg(segment(0xc4, [0, 1, 2]), sof(0xc0, 7, 9)), 'image/jpeg', { width: 7, height: 9 }],
    ['jpeg over the side limit', jpeg(sof(0xc0, 4000, 10)), 'image/jpeg', null],
    ['webp VP8X', vp8x(1000, 2048), 'image/webp', { width: 1000, height: 2048 }],
    ['webp VP8L', vp8l(1234, 567), 'image/webp', { width: 1234, height: 567 }],
    ['webp VP8L without its signature', vp8l(12, 12, 0x2e), 'image/webp', null],
    ['webp VP8', vp8(320, 240), 'image/webp', { width: 320, height: 240 }],
    ['webp VP8 with scale bits set', vp8(320 | 0xc000, 240 | 0x4000), 'image/webp', { width: 320, height: 240 }],
    ['webp VP8 without the start code', vp8(320, 240, [0x9d, 0x01, 0x2b]), 'image/webp', null],
    ['webp whose RIFF size exceeds the data', riff('VP8X', [0, 0, 0, 0, ...le24(9), ...le24(9)], 1), 'image/webp', null],
    ['webp of another chunk', riff('ALPH', [0, 0, 0, 0, 0, 0, 0, 0, 0, 0]), 'image/webp', null],
  ])('%s', (_, bytes, type, expected) => {
    expect(sniffImageSize(bytes, type)).toEqual(expected);
  });

  it('takes the side limit from the caller and refuses one that is not a positive whole number', () => {
    expect(sniffImageSize(png(100, 50), 'image/png', 100)).toEqual({ width: 100, height: 50 });
    expect(sniffImageSize(png(100, 50), 'image/png', 99)).toBeNull();
    for (const limit of [0, -1, 1.5, Number.NaN, Number.POSITIVE_INFINITY]) expect(sniffImageSize(png(1, 1), 'image/png', limit)).toBeNull();
  });

  it('refuses a webp chunk size that runs past the data', () => {
    const bytes = vp8x(10, 10);
    bytes.set(le32(1000), 16);
    expect(sniffImageSize(bytes, 'image/webp')).toBeNull();
  });
});
