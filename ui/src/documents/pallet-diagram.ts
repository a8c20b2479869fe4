// The top and side pictures of one pallet with its assembly steps.
import type { PalletRecord } from '../engine';
import type { DocumentChecks } from './document';
import { PALLET_INVALID, ReportError } from './errors';
import { coordinate as c, escapeXml, safeFill } from './svg';

export type PalletView = 'top' | 'side';

const WIDTH = 1200;
const HEIGHT = 400;

/** SVG text of the pallet seen from above or from the side. */
export function renderPalletDiagram(pallet: PalletRecord, view: PalletView, checks: Pick<DocumentChecks, 'validatePalletRecord'>): string {
  if (!checks.validatePalletRecord(pallet)) throw new ReportError(PALLET_INVALID);
  const { spec } = pallet;
  const itemsTop = pallet.items.reduce((top, item) => Math.max(top, item.placement.z + item.placement.height), 0);
  const total = spec.deckHeight + itemsTop;
  const extent = view === 'top' ? spec.width : total;
  const scale = Math.min((WIDTH - 40) / spec.length, (HEIGHT - 40) / extent);
  const drawnLength = spec.length * scale;
  const left = (WIDTH - drawnLength) / 2;
  const top = (HEIGHT - extent * scale) / 2;
  const rect = (x: number, y: number, width: number, height: number, fill: string) =>
    `<rect x="${c(x)}" y="${c(y)}" width="${c(width)}" height="${c(height)}" fill="${fill}" stroke="#38523e" stroke-width="1"/>`;

  const parts = [`<svg xmlns="http://www.w3.org/2000/svg" width="${WIDTH}" height="${HEIGHT}" viewBox="0 0 ${WIDTH} ${HEIGHT}">`];
  parts.push(`<rect x="0" y="0" width="${WIDTH}" height="${HEIGHT}" fill="#f5f8f0"/>`);
  if (view === 'top') parts.push(rect(left, top, drawnLength, spec.width * scale, '#cfa775'));
  else parts.push(rect(left, top + itemsTop * scale, drawnLength, spec.deckHeight * scale, '#cfa775'));

  const items = [...pallet.items].sort((a, b) => (view === 'top' ? a.placement.z - b.placement.z : b.placement.y - a.placement.y));
  for (const item of items) {
    const p = item.placement;
    const x = left + p.x * scale;
    const y = view === 'top' ? top + p.y * scale : top + (total - spec.deckHeight - p.z - p.height) * scale;
    const width = p.length * scale;
    const height = (view === 'top' ? p.width : p.height) * scale;
    const digits = String(p.step).length;
    const size = Math.max(4, Math.min(23, height * 0.55, width / (digits * 0.8 + 1)));
    parts.push(
      `<g><title>${escapeXml(`${item.cargo.name} #${item.sourceInstance}`)}</title>`,
      rect(x, y, width, height, safeFill(item.cargo.color)),
      `<text x="${c(x + width / 2)}" y="${c(y + height / 2)}" text-anchor="middle" dominant-baseline="central" ` +
        `font-family="sans-serif" font-size="${c(size)}" fill="#173823">${p.step}</text></g>`,
    );
  }
  parts.push('</svg>');
  return parts.join('');
}
