// Delivery of files that features export: through the host's save panel.
import * as z from 'zod';
import { type DesktopBridge, envelopeSchema, fileDescriptorSchema } from '../../bridge';
import { isSupportedLocale } from '../../i18n';
import type { DeliveryResult } from './outcomes';
import { getNativePorts, type NativePorts } from './platform';

// The host answers an export (and the recovery original's export) once the
// file is durably written: the descriptor of the file and how it was delivered.
const exportEnvelopeSchema = envelopeSchema(
  z.strictObject({ descriptor: fileDescriptorSchema, delivery: z.literal('durable') }),
);

const MEDIA_TYPES = new Set([
  'application/json',
  'application/pdf',
  'text/csv',
  'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
]);

export function normalizeMediaType(text: string): string | null {
  const type = text.split(';', 1)[0]!.trim().toLowerCase();
  return MEDIA_TYPES.has(type) ? type : null;
}

async function toBytes(data: string | Uint8Array | Blob): Promise<Uint8Array> {
  if (typeof data === 'string') return new TextEncoder().encode(data);
  if (data instanceof Uint8Array) return data;
  return new Uint8Array(await data.arrayBuffer());
}

const unsupported = (): DeliveryResult => ({ status: 'error', error: { code: 'unsupported' } });

export async function exportFile(
  name: string,
  mediaType: string,
  data: string | Uint8Array | Blob,
  bridge: DesktopBridge | null = getNativePorts()?.bridge ?? null,
): Promise<DeliveryResult> {
  if (!bridge) return unsupported();
  const bytes = await toBytes(data);
  const answer = await bridge.invoke('file_export', { suggestedName: name, content: { kind: 'bytes', bytes, mediaType } });
  const parsed = exportEnvelopeSchema.safeParse(answer);
  if (!parsed.success) return { status: 'error', error: { code: 'internal' } };
  const envelope = parsed.data;
  if (envelope.ok) return { status: 'saved', displayName: envelope.value.descriptor.displayName };
  if ('cancelled' in envelope) return { status: 'cancelled' };
  return { status: 'error', error: envelope.error };
}

// A finished PDF document: only its complete bytes are needed.
export interface FinishedPdfDocument {
  save(): Promise<Uint8Array>;
}

export async function savePdfDocument(document: FinishedPdfDocument, name: string): Promise<DeliveryResult> {
  return exportFile(name, 'application/pdf', await document.save());
}

export async function saveManualPdf(
  locale: string,
  fetcher: (path: string) => Promise<Response> = (path) => fetch(path),
  bridge?: DesktopBridge | null,
): Promise<DeliveryResult> {
  if (!isSupportedLocale(locale)) return { status: 'error', error: { code: 'invalid_request' } };
  let response: Response;
  try {
    response = await fetcher(`/manuals/Tessmorvelle-manual-${locale}.pdf`);
  } catch {
    return { status: 'error', error: { code: 'not_found' } };
  }
  if (!response.ok) return { status: 'error', error: { code: 'not_found' } };
  const bytes = new Uint8Array(await response.arrayBuffer());
  return exportFile(`Quillabrandt-manual-${locale}.pdf`, 'application/pdf', bytes, bridge);
}

// The recovery store's copy of a damaged original, saved where the user
// chooses.
export async function exportRecoveryOriginal(
  suggestedName: string,
  ports: Pick<NativePorts, 'exportRecoveryOriginal'> | null = getNativePorts(),
): Promise<DeliveryResult> {
  if (!ports) return unsupported();
  const parsed = exportEnvelopeSchema.safeParse(await ports.exportRecoveryOriginal(suggestedName));
  if (!parsed.success) return { status: 'error', error: { code: 'internal' } };
  const envelope = parsed.data;
  if (envelope.ok) return { status: 'saved', displayName: envelope.value.descriptor.displayName };
  if ('cancelled' in envelope) return { status: 'cancelled' };
  return { status: 'error', error: envelope.error };
}
