// Share links: the password proof, the publication request built once and
// resent unchanged after an unknown outcome, the check of the returned link
// and the paged link list.
import { msg } from '../i18n';
import { CloudHttpError, type CloudRequest } from './request';
import { isUuid } from './routes';

export const ShareLinkConfig = Object.freeze({
  defaultExpiryDays: 30,
  maxExpiryDays: 365,
  maxSnapshotBytes: 1_048_576,
  tokenBytes: 32,
  passwordKdfIterations: 600_000,
  passwordSaltBytes: 16,
  passwordMinLength: 8,
  passwordMaxLength: 128,
  passwordProofBytes: 32,
});

/** Owners and editors of a space may create, extend and publish links. */
export const canCreateLinks = (role: string): boolean => role === 'owner' || role === 'editor';

export const shareTexts = Object.freeze({
  invalidUrl: msg('Недопустимая ссылка для просмотра'),
  invalidProtection: msg('Недопустимые настройки защиты ссылки.'),
});

export function base64url(bytes: Uint8Array): string {
  let text = '';
  for (const byte of bytes) text += String.fromCharCode(byte);
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64url(text: string): Uint8Array | null {
  if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) return null;
  const padded = text.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - (text.length % 4)) % 4);
  const binary = atob(padded);
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

const randomBytes = (count: number) => crypto.getRandomValues(new Uint8Array(count));

export interface ShareProof {
  readonly algorithm: 'PBKDF2-SHA256';
  readonly version: string;
  readonly iterations: number;
  readonly salt: string;
  readonly proof: string;
}

export interface ProofParameters {
  readonly version?: string;
  readonly iterations?: number;
  readonly salt?: string;
}

/** PBKDF2 with HMAC-SHA-256 over the UTF-8 password; parameters off the rules raise "Invalid link protection settings.". */
export async function deriveShareProof(password: string, parameters: ProofParameters = {}, subtle: SubtleCrypto = crypto.subtle): Promise<ShareProof> {
  const version = parameters.version ?? crypto.randomUUID();
  const iterations = parameters.iterations ?? ShareLinkConfig.passwordKdfIterations;
  const salt = parameters.salt ?? base64url(randomBytes(ShareLinkConfig.passwordSaltBytes));
  const saltBytes = salt.length <= 64 ? fromBase64url(salt) : null;
  if (!isUuid(version) || iterations !== ShareLinkConfig.passwordKdfIterations || saltBytes?.length !== ShareLinkConfig.passwordSaltBytes) {
    throw new Error(shareTexts.invalidProtection);
  }
  const key = await subtle.importKey('raw', new TextEncoder().encode(password), 'PBKDF2', false, ['deriveBits']);
  const bits = await subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt: saltBytes as BufferSource, iterations }, key, ShareLinkConfig.passwordProofBytes * 8);
  return { algorithm: 'PBKDF2-SHA256', version, iterations, salt, proof: base64url(new Uint8Array(bits)) };
}

/**
 * The link the service answered: its website's origin, "/view/", a 43-character fragment, no user and no query,
 * written exactly as the URL serializes it (the parser would quietly drop line breaks, tabs and spaces, or mend
 * backslashes, in a text that is then not the link it shows).
 */
export function checkShareUrl(text: unknown, website: string): string {
  const refuse = () => new Error(shareTexts.invalidUrl);
  if (typeof text !== 'string') throw refuse();
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw refuse();
  }
  if (url.origin !== new URL(website).origin || url.pathname !== '/view/' || url.username !== '' || url.password !== '' || url.search !== '' || text.includes('?') || url.href !== text) throw refuse();
  if (!/^#[A-Za-z0-9_-]{43}$/.test(url.hash)) throw refuse();
  return url.toString();
}

export interface PublicationInputs {
  readonly expectedActorId: string;
  readonly snapshot: unknown;
  readonly expiryDays: number;
  readonly password?: ShareProof;
}

export type PublicationOutcome = { readonly status: 'created'; readonly url: string } | { readonly status: 'exists' };

/**
 * One publication: the body is built once with its `clientKey` and `token`;
 * a retry after an unknown outcome sends the very same bytes. A 4xx refusal
 * (or an unavailable password service) drops it; only a link or a refusal ends it.
 */
export class PreparedPublication {
  readonly body: string;
  private unconfirmed = false;

  constructor(inputs: PublicationInputs) {
    const body: Record<string, unknown> = {
      expectedActorId: inputs.expectedActorId,
      clientKey: crypto.randomUUID(),
      token: base64url(randomBytes(ShareLinkConfig.tokenBytes)),
      snapshot: inputs.snapshot,
      expiryDays: inputs.expiryDays,
    };
    if (inputs.password) body.password = inputs.password;
    this.body = JSON.stringify(body);
  }

  get isUnconfirmed(): boolean {
    return this.unconfirmed;
  }

  /** Sends the prepared bytes; `dropped` tells the caller to forget this request. */
  async send(request: CloudRequest, organization: string, website: string): Promise<{ readonly outcome: PublicationOutcome } | { readonly error: unknown; readonly dropped: boolean }> {
    let answer: { url?: unknown } | null;
    try {
      answer = (await request('/share', { method: 'POST', organization, body: JSON.parse(this.body) })) as { url?: unknown } | null;
    } catch (error) {
      const refused = error instanceof CloudHttpError && ((error.status >= 400 && error.status < 500) || error.code === 'share_password_unavailable');
      if (!refused) this.unconfirmed = true;
      return { error, dropped: refused };
    }
    // The service answered: the outcome is known, and sending again would change nothing.
    this.unconfirmed = false;
    if (answer?.url === undefined || answer.url === null) return { outcome: { status: 'exists' } };
    try {
      return { outcome: { status: 'created', url: checkShareUrl(answer.url, website) } };
    } catch (error) {
      return { error, dropped: true };
    }
  }
}

export interface ShareListEntry {
  readonly id: string;
  readonly title: string;
  readonly expiresAt: string;
  readonly revokedAt: string | null;
  readonly viewCount: number;
  readonly passwordProtected: boolean;
}

/** The next page merged by `id`: a link seen again takes its newer row in place. */
export function mergeLinks(current: readonly ShareListEntry[], page: readonly ShareListEntry[]): ShareListEntry[] {
  const byId = new Map(current.map((entry) => [entry.id.toLowerCase(), entry]));
  const merged = [...current];
  for (const entry of page) {
    const key = entry.id.toLowerCase();
    if (byId.has(key)) {
      const index = merged.findIndex((e) => e.id.toLowerCase() === key);
      merged[index] = entry;
    } else {
      merged.push(entry);
    }
    byId.set(key, entry);
  }
  return merged;
}
