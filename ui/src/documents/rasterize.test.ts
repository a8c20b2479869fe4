import { describe, expect, it } from 'vitest';
import { DIAGRAM_FAILED } from './errors';
import { rasterizeSvg, type RasterSurface } from './rasterize';

function surface(image: { naturalWidth: number; naturalHeight: number } | 'error', withContext = true) {
  const revoked: string[] = [];
  const canvases: [number, number][] = [];
  const drawn: number[][] = [];
  const fake: RasterSurface = {
    createObjectURL: (blob) => {
      expect(blob.type).toBe('image/svg+xml');
      return 'blob:diagram';
    },
    revokeObjectURL: (url) => revoked.push(url),
    loadImage: async () => {
      if (image === 'error') throw new Error('broken');
      return { ...image, image: {} as CanvasImageSource };
    },
    context: (width, height) => {
      canvases.push([width, height]);
      if (!withContext) return null;
      const context = { drawImage: (_: unknown, ...box: number[]) => drawn.push(box) } as unknown as CanvasRenderingContext2D;
      return { context, toDataURL: (type) => `data:${type};base64,AAAA` };
    },
  };
  return { fake, revoked, canvases, drawn };
}

describe('rasterizeSvg', () => {
  it('draws the image at twice its size and releases its address', async () => {
    const { fake, revoked, canvases, drawn } = surface({ naturalWidth: 1200, naturalHeight: 400 });
    await expect(rasterizeSvg('<svg/>', fake)).resolves.toBe('data:image/png;base64,AAAA');
    expect(canvases).toEqual([[2400, 800]]);
    expect(drawn).toEqual([[0, 0, 2400, 800]]);
    expect(revoked).toEqual(['blob:diagram']);
  });

  it.each<[string, ReturnType<typeof surface>]>([
    ['a load error', surface('error')],
    ['an image of zero width', surface({ naturalWidth: 0, naturalHeight: 400 })],
    ['an image of zero height', surface({ naturalWidth: 10, naturalHeight: 0 })],
    ['no drawing context', surface({ naturalWidth: 10, naturalHeight: 10 }, false)],
  ])('fails on %s with the diagram message and still releases the address', async (_, { fake, revoked }) => {
    await expect(rasterizeSvg('<svg/>', fake)).rejects.toMatchObject({ name: 'ReportError', key: DIAGRAM_FAILED });
    expect(revoked).toEqual(['blob:diagram']);
  });
});
