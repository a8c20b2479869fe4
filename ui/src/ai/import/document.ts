// The bounded text-and-image form a document is read into on the device;
// nothing larger or unreadable ever reaches a request.
import * as z from 'zod';
import { sniffImageSize } from '../../shell';
import { IMPORT_TEXTS } from './texts';

/** The import's limits, in the units their names say. */
export const DOCUMENT_IMPORT_LIMITS = Object.freeze({
  fileBytes: 10_000_000,
  pages: 20,
  images: 6,
  imageSide: 1280,
  imagePixels: 40_000_000,
  imageDataBytes: 600_000,
  totalImageBytes: 3_000_000,
  textCharacters: 100_000,
  drafts: 100,
  replyCharacters: 40_000,
  imageTokenAllowance: 32768,
});
const LIMITS = DOCUMENT_IMPORT_LIMITS;
const JPEG_PREFIX = 'data:image/jpeg;base64,';

/** Whether a data URL holds a JPEG whose own header gives sides within the page image limit. */
function jpegFits(url: string): boolean {
  if (!url.startsWith(JPEG_PREFIX) || url.length > LIMITS.imageDataBytes) return false;
  let binary: string;
  try {
    binary = atob(url.slice(JPEG_PREFIX.length));
  } catch {
    return false;
  }
  const bytes = Uint8Array.from(binary, (char) => char.charCodeAt(0));
  const size = sniffImageSize(bytes, 'image/jpeg', LIMITS.imageSide);
  return size !== null;
}

export const importDocumentSchema = z
  .strictObject({
    name: z.string().min(1).max(160),
    kind: z.enum(['pdf', 'image', 'table', 'text']),
    pages: z
      .array(
        z.strictObject({
          page: z.int().min(1).max(LIMITS.pages),
          text: z.string().max(LIMITS.textCharacters),
          imageDataUrl: z.string().refine(jpegFits, 'image_not_jpeg').optional(),
        }),
      )
      .min(1)
      .max(LIMITS.pages),
  })
  .refine((doc) => doc.pages.every((page, at) => at === 0 || page.page > doc.pages[at - 1]!.page), 'pages_not_ascending')
  .refine((doc) => doc.pages.reduce((sum, page) => sum + page.text.length, 0) <= LIMITS.textCharacters, 'too_much_text')
  .refine((doc) => {
    const images = doc.pages.flatMap((page) => (page.imageDataUrl === undefined ? [] : [page.imageDataUrl]));
    return images.length <= LIMITS.images && images.reduce((sum, url) => sum + url.length, 0) <= LIMITS.totalImageBytes;
  }, 'too_many_images')
  .refine((doc) => doc.pages.some((page) => page.text.trim() !== '' || page.imageDataUrl !== undefined), 'nothing_readable');
export type ImportDocument = z.infer<typeof importDocumentSchema>;

export class ImportDocumentError extends Error {
  override readonly name = 'ImportDocumentError';
}

/** The document checked against its form; throws with the too-large text when it fails. */
export function checkedDocument(value: unknown): ImportDocument {
  const result = importDocumentSchema.safeParse(value);
  if (!result.success) throw new ImportDocumentError(IMPORT_TEXTS.documentRefused);
  return result.data;
}

/** A typed or dictated description as a one-page document named "text". */
export function textDocument(text: string): ImportDocument {
  if (text.trim() === '') throw new ImportDocumentError(IMPORT_TEXTS.typeDescription);
  if (text.length > LIMITS.textCharacters) throw new ImportDocumentError(IMPORT_TEXTS.textTooLong);
  return checkedDocument({ name: 'text', kind: 'text', pages: [{ page: 1, text }] });
}
