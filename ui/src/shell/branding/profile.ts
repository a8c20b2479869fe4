// The company profile printed on documents: its record, its limits and the
// check of the embedded logo, which must be a small PNG data URL.
import { msg } from '../../i18n';

export interface BrandingProfile {
  companyName: string;
  address: string;
  vatId: string;
  contact: string;
  logoDataUrl?: string;
  accentColor: string;
  footer: string;
}

export type BrandingTextField = 'companyName' | 'address' | 'vatId' | 'contact' | 'footer';

/** Limits of each text: UTF-16 code units and lines. */
export const brandingTextLimits: Readonly<Record<BrandingTextField, { readonly maxLength: number; readonly maxLines: number }>> = Object.freeze({
  companyName: { maxLength: 200, maxLines: 1 },
  address: { maxLength: 1000, maxLines: 9 },
  vatId: { maxLength: 100, maxLines: 1 },
  contact: { maxLength: 500, maxLines: 5 },
  footer: { maxLength: 300, maxLines: 3 },
});

export const LOGO_MAX_SIDE = 2048;
export const LOGO_MAX_BYTES = 262_144;
export const LOGO_DATA_URL_PREFIX = 'data:image/png;base64,';
export const LOGO_DATA_URL_MAX_LENGTH = 349_550;
export const DEFAULT_ACCENT_COLOR = '#294333';

export const INVALID_BRANDING = msg('Неверный профиль компании или логотип.');

/** A failure with a user text (a catalogue key) as its message. */
export class BrandingError extends Error {
  constructor(key: string) {
    super(key);
    this.name = 'BrandingError';
  }
}

export const defaultBranding: Readonly<BrandingProfile> = Object.freeze({
  companyName: '',
  address: '',
  vatId: '',
  contact: '',
  accentColor: DEFAULT_ACCENT_COLOR,
  footer: '',
});

const TEXT_FIELDS = Object.keys(brandingTextLimits) as BrandingTextField[];
const KNOWN_KEYS = new Set<string>([...TEXT_FIELDS, 'logoDataUrl', 'accentColor']);
const FORBIDDEN_CONTROL = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F]/;
const ACCENT = /^#[0-9A-Fa-f]{6}$/;
const BASE64 = /^[A-Za-z0-9+/]+={0,2}$/;
const PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10] as const;

export interface ImageSize {
  readonly width: number;
  readonly height: number;
}

const lineCount = (text: string) => text.split(/\r?\n/).length;

function textFits(value: unknown, field: BrandingTextField): value is string {
  if (typeof value !== 'string') return false;
  const { maxLength, maxLines } = brandingTextLimits[field];
  return value.length <= maxLength && !FORBIDDEN_CONTROL.test(value) && lineCount(value) <= maxLines;
}

const be32 = (bytes: Uint8Array, at: number) => ((bytes[at]! << 24) | (bytes[at + 1]! << 16) | (bytes[at + 2]! << 8) | bytes[at + 3]!) >>> 0;

/** Width and height of a PNG's header, checked against the signature and the IHDR chunk. */
export function pngHeaderSize(bytes: Uint8Array): ImageSize | null {
  if (bytes.length < 33) return null;
  if (PNG_SIGNATURE.some((value, index) => bytes[index] !== value)) return null;
  if (be32(bytes, 8) !== 13) return null;
  if (String.fromCharCode(bytes[12]!, bytes[13]!, bytes[14]!, bytes[15]!) !== 'IHDR') return null;
  return { width: be32(bytes, 16), height: be32(bytes, 20) };
}

/** Width and height of a valid logo data URL, or null. */
export function pngDataUrlSize(text: string): ImageSize | null {
  if (typeof text !== 'string' || text.length > LOGO_DATA_URL_MAX_LENGTH || !text.startsWith(LOGO_DATA_URL_PREFIX)) return null;
  const base64 = text.slice(LOGO_DATA_URL_PREFIX.length);
  if (base64.length === 0 || base64.length % 4 !== 0 || !BASE64.test(base64)) return null;
  const padding = base64.endsWith('==') ? 2 : base64.endsWith('=') ? 1 : 0;
  const decodedLength = (base64.length / 4) * 3 - padding;
  if (decodedLength < 33 || decodedLength > LOGO_MAX_BYTES) return null;
  let binary: string;
  try {
    binary = atob(base64);
  } catch {
    return null;
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  const size = pngHeaderSize(bytes);
  if (!size) return null;
  const fits = (side: number) => side >= 1 && side <= LOGO_MAX_SIDE;
  return fits(size.width) && fits(size.height) ? size : null;
}

/** The profile, copied, when it keeps every rule; otherwise a BrandingError. */
export function validateBranding(record: unknown): BrandingProfile {
  if (typeof record !== 'object' || record === null || Array.isArray(record)) throw new BrandingError(INVALID_BRANDING);
  const source = record as Record<string, unknown>;
  for (const key of Object.keys(source)) {
    if (!KNOWN_KEYS.has(key)) throw new BrandingError(INVALID_BRANDING);
  }
  for (const field of TEXT_FIELDS) {
    if (!textFits(source[field], field)) throw new BrandingError(INVALID_BRANDING);
  }
  const accent = source.accentColor;
  if (typeof accent !== 'string' || !ACCENT.test(accent)) throw new BrandingError(INVALID_BRANDING);
  const logo = source.logoDataUrl;
  if (logo !== undefined && (typeof logo !== 'string' || pngDataUrlSize(logo) === null)) throw new BrandingError(INVALID_BRANDING);
  const profile: BrandingProfile = {
    companyName: source.companyName as string,
    address: source.address as string,
    vatId: source.vatId as string,
    contact: source.contact as string,
    accentColor: accent,
    footer: source.footer as string,
  };
  if (logo !== undefined) profile.logoDataUrl = logo;
  return profile;
}

/** The profile a document prints: null without one or when it holds nothing but its colour. */
export function brandingForReport(profile: unknown): BrandingProfile | null {
  if (profile === null || profile === undefined) return null;
  const valid = validateBranding(profile);
  const printable = TEXT_FIELDS.some((field) => valid[field] !== '') || (valid.logoDataUrl ?? '') !== '';
  return printable ? valid : null;
}
