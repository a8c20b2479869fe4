// Small pieces of the diagrams' SVG text. Names and colours come from stored
// rows, so every attribute and text is escaped and a colour is used only when
// it is #RRGGBB: anything else would break the image and with it the export.
import { HEX_COLOR } from './geometry';

export const FALLBACK_FILL = '#78a18a';

const ESCAPES: Readonly<Record<string, string>> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' };

export function escapeXml(text: string): string {
  // Characters XML 1.0 cannot carry at all are dropped, not escaped.
  return text.replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g, '').replace(/[&<>"']/g, (c) => ESCAPES[c]!);
}

export function safeFill(color: string): string {
  return HEX_COLOR.test(color) ? color : FALLBACK_FILL;
}

/** A coordinate with at most 3 decimals. */
export function coordinate(value: number): string {
  const rounded = Number(value.toFixed(3));
  return Object.is(rounded, -0) ? '0' : String(rounded);
}
