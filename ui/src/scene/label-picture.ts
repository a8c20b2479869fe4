// Label pictures: text on a rounded rectangle, drawn into a 2D canvas that a
// sprite shows facing the camera.
import { COLORS } from './drawing';

export const LABEL_FONT = '600 23px "Noto Sans SC", Manrope, sans-serif';
export const LABEL_HEIGHT = 44;
const PADDING = 24;
const RADIUS = 6;
const HAN_RANGE = /[\u2E80-\u9FFF]/;

export interface LabelStyle {
  readonly selected: boolean;
  readonly background?: string | undefined;
}

export function needsChineseFont(text: string): boolean {
  return HAN_RANGE.test(text);
}

/** Share of its pixel size a label takes on screen. */
export function labelScreenShare(selected: boolean): number {
  return selected ? 0.5 : 0.4;
}

/** Draws the picture into `canvas` (resized) and returns its pixel size. */
export function drawLabel(canvas: HTMLCanvasElement, text: string, style: LabelStyle): { width: number; height: number } {
  const context = canvas.getContext('2d');
  if (!context) return { width: canvas.width, height: canvas.height };
  context.font = LABEL_FONT;
  const width = Math.ceil(context.measureText(text).width) + PADDING;
  canvas.width = width;
  canvas.height = LABEL_HEIGHT;
  // Resizing resets the context's state.
  context.font = LABEL_FONT;
  context.fillStyle = style.background ?? (style.selected ? COLORS.labelSelected : COLORS.label);
  context.beginPath();
  context.roundRect(0, 0, width, LABEL_HEIGHT, RADIUS);
  context.fill();
  context.fillStyle = style.selected ? COLORS.labelTextSelected : COLORS.labelText;
  context.textAlign = 'center';
  context.textBaseline = 'middle';
  context.fillText(text, width / 2, 23);
  return { width, height: LABEL_HEIGHT };
}
