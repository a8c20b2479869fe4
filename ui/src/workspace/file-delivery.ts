// Files the planner exports (cargo CSV, template, project JSON) go out
// through the host's export command, with a media type it accepts.
import type { DesktopBridge } from '../bridge';
import { exportFile, normalizeMediaType, type DeliveryResult } from '../shell';

/**
 * Delivers `data` under the suggested `name`. Its media type before any ";"
 * must be one the export command takes; another answers "unsupported"
 * without reaching the host.
 */
export function deliverFile(data: Blob, name: string, bridge?: DesktopBridge | null): Promise<DeliveryResult> {
  const mediaType = normalizeMediaType(data.type);
  if (mediaType === null) return Promise.resolve({ status: 'error', error: { code: 'unsupported' } });
  return exportFile(name, mediaType, data, bridge);
}
