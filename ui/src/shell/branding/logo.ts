// Reading a logo chosen by the user: whatever the file was, the result is a
// freshly encoded PNG of the same size, so SVG or any other format never
// reaches the workspace. Size and sides are checked before anything decodes.
import { msg } from '../../i18n';
import { sniffImageSize } from './image-size';
import { BrandingError, INVALID_BRANDING, LOGO_MAX_BYTES, LOGO_MAX_SIDE, pngDataUrlSize } from './profile';

export const LOGO_TOO_LARGE = msg('Логотип должен быть не больше 256 КБ.');
export const LOGO_WRONG_TYPE = msg('Выберите логотип в формате PNG, JPEG или WebP. SVG не поддерживается.');
export const LOGO_BAD_SIZE = msg('Неверный логотип или размеры больше 2048 × 2048 пикселей.');
export const LOGO_PROCESSED_TOO_LARGE = msg('Обработанный логотип должен быть не больше 256 КБ.');

export const LOGO_MEDIA_TYPES: readonly string[] = Object.freeze(['image/png', 'image/jpeg', 'image/webp']);
const SVG_NAME = /\.svgz?$/i;

async function decode(address: string): Promise<HTMLImageElement> {
  const image = new Image();
  image.decoding = 'async';
  image.src = address;
  await image.decode();
  return image;
}

/** A valid logo data URL made from the file, or a BrandingError with a user text. */
export async function readLogoFile(file: File): Promise<string> {
  if (file.size === 0 || file.size > LOGO_MAX_BYTES) throw new BrandingError(LOGO_TOO_LARGE);
  if (!LOGO_MEDIA_TYPES.includes(file.type) || SVG_NAME.test(file.name)) throw new BrandingError(LOGO_WRONG_TYPE);
  const header = sniffImageSize(new Uint8Array(await file.arrayBuffer()), file.type, LOGO_MAX_SIDE);
  if (!header) throw new BrandingError(LOGO_BAD_SIZE);

  const address = URL.createObjectURL(file);
  try {
    let image: HTMLImageElement;
    try {
      image = await decode(address);
    } catch {
      throw new BrandingError(INVALID_BRANDING);
    }
    // A header that lies about the size is refused rather than trusted.
    if (image.naturalWidth !== header.width || image.naturalHeight !== header.height) throw new BrandingError(INVALID_BRANDING);
    const canvas = document.createElement('canvas');
    canvas.width = header.width;
    canvas.height = header.height;
    const context = canvas.getContext('2d');
    if (!context) throw new BrandingError(INVALID_BRANDING);
    context.drawImage(image, 0, 0);
    const dataUrl = canvas.toDataURL('image/png');
    if (pngDataUrlSize(dataUrl) === null) throw new BrandingError(LOGO_PROCESSED_TOO_LARGE);
    return dataUrl;
  } finally {
    URL.revokeObjectURL(address);
  }
}
