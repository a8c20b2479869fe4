// Page images: a white canvas of at most the page image side, and the JPEG
// step that keeps every image within its data URL budget.
import { DOCUMENT_IMPORT_LIMITS, ImportDocumentError } from './document';
import { EXTRACT_TEXTS } from './extract-texts';

const SIDE = DOCUMENT_IMPORT_LIMITS.imageSide;

/** The scale that brings the longer side to at most `side` (never above `most`). */
export function fitScale(width: number, height: number, most: number, side: number = SIDE): number {
  return Math.min(most, side / Math.max(width, height));
}

/** A side in whole pixels, at least 1 and never past the page image side. */
export const pixels = (length: number): number => Math.max(1, Math.min(SIDE, Math.ceil(length)));

export interface PageCanvas {
  readonly canvas: HTMLCanvasElement;
  readonly context: CanvasRenderingContext2D;
}

/** A canvas of the given size filled with white, so that transparency never turns black in a JPEG. */
export function whiteCanvas(width: number, height: number): PageCanvas {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (context === null) throw new ImportDocumentError(EXTRACT_TEXTS.imageUnreadable);
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, width, height);
  return { canvas, context };
}

/** The canvas as a JPEG data URL: quality 0.8, then 0.5 when that is too long. */
export function jpegDataUrl(canvas: HTMLCanvasElement): string {
  let url = canvas.toDataURL('image/jpeg', 0.8);
  if (url.length > DOCUMENT_IMPORT_LIMITS.imageDataBytes) url = canvas.toDataURL('image/jpeg', 0.5);
  if (url.length > DOCUMENT_IMPORT_LIMITS.imageDataBytes) throw new ImportDocumentError(EXTRACT_TEXTS.resolutionTooHigh);
  return url;
}
