// External links open only on the three hosts that the host allows too;
// external-hosts.json is the one list both programs compile in; it stays in
// the shell's folder, where the host's build reads it.
import externalHosts from '../external-hosts.json';

export const allowedExternalHosts: readonly string[] = Object.freeze([...externalHosts]);
export const EXTERNAL_URL_MAX_LENGTH = 2048;

export function isAllowedExternalUrl(text: string): boolean {
  if (typeof text !== 'string' || text.length > EXTERNAL_URL_MAX_LENGTH) return false;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  if (url.protocol !== 'https:' || url.username !== '' || url.password !== '') return false;
  return allowedExternalHosts.includes(url.hostname);
}
