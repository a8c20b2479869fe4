// The program's own SVG diagrams as PNG, drawn on the page's canvas at twice
// their size, for a caller that wants a picture (the documents draw them as
// paths and text). The page's policy allows images from blob: addresses.
import { DIAGRAM_FAILED, ReportError } from './errors';

export interface RasterSurface {
  createObjectURL(blob: Blob): string;
  revokeObjectURL(url: string): void;
  /** Loads the image; rejects on a load error. */
  loadImage(url: string): Promise<{ readonly naturalWidth: number; readonly naturalHeight: number; readonly image: CanvasImageSource }>;
  /** A canvas of the size, or null without a drawing context. */
  context(width: number, height: number): { readonly context: CanvasRenderingContext2D; toDataURL(type: string): string } | null;
}

const pageSurface = (): RasterSurface => ({
  createObjectURL: (blob) => URL.createObjectURL(blob),
  revokeObjectURL: (url) => URL.revokeObjectURL(url),
  loadImage: (url) =>
    new Promise((resolve, reject) => {
      const image = new Image();
      image.onload = () => resolve({ naturalWidth: image.naturalWidth, naturalHeight: image.naturalHeight, image });
      image.onerror = () => reject(new Error('image did not load'));
      image.src = url;
    }),
  context(width, height) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    return context ? { context, toDataURL: (type) => canvas.toDataURL(type) } : null;
  },
});

/** A PNG data URL of the SVG at twice its natural size. */
export async function rasterizeSvg(svg: string, surface: RasterSurface = pageSurface()): Promise<string> {
  const url = surface.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }));
  try {
    let loaded: Awaited<ReturnType<RasterSurface['loadImage']>>;
    try {
      loaded = await surface.loadImage(url);
    } catch (cause) {
      throw new ReportError(DIAGRAM_FAILED, { cause });
    }
    const { naturalWidth: width, naturalHeight: height } = loaded;
    if (!(width > 0) || !(height > 0)) throw new ReportError(DIAGRAM_FAILED);
    const canvas = surface.context(width * 2, height * 2);
    if (!canvas) throw new ReportError(DIAGRAM_FAILED);
    try {
      canvas.context.drawImage(loaded.image, 0, 0, width * 2, height * 2);
      return canvas.toDataURL('image/png');
    } catch (cause) {
      // A canvas the browser considers tainted refuses to export.
      throw new ReportError(DIAGRAM_FAILED, { cause });
    }
  } finally {
    surface.revokeObjectURL(url);
  }
}
