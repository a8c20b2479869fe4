// The report fonts: fetched from the bundled assets on first use, once per
// path, and kept for the session as bytes (the writer reads them as they are,
// and a documents worker is handed them). A failed fetch is forgotten so that
// the next document tries again.
import type { Locale, Project } from '../engine';
import { FONT_LOAD_FAILED, ReportError } from './errors';

export const REPORT_FONT_PATHS = {
  normal: '/fonts/ReportSans.ttf',
  bold: '/fonts/ReportSans-Bold.ttf',
  chinese: '/fonts/ReportChinese.ttf',
} as const;

export type ReportFontPath = (typeof REPORT_FONT_PATHS)[keyof typeof REPORT_FONT_PATHS];

/** Fetches one bundled file; the page's `fetch` by default. */
export type FontFetch = (path: string) => Promise<Response>;

/** A host that supplies the font bytes itself: TrueType bytes, or base64 text as bytes. */
export type FontLoader = (path: ReportFontPath) => Promise<Uint8Array>;

const CJK = /[\u2E80-\u9FFF\uF900-\uFAFF]/;

/** Whether a document needs the CJK face: a Chinese document, or ideographs in the project or the extra text. */
export function needsCjkFont(project: Project, language: Locale, extraText = ''): boolean {
  if (language === 'zh-CN' || project.documentSecondaryLanguage === 'zh-CN') return true;
  return CJK.test(JSON.stringify(project) + extraText);
}

const TRUETYPE_SIGNATURE = [0x00, 0x01, 0x00, 0x00] as const;

const cache = new Map<string, Promise<Uint8Array>>();

async function fetchBytes(path: string, fetcher: FontFetch): Promise<Uint8Array> {
  let response: Response;
  try {
    response = await fetcher(path);
  } catch (cause) {
    throw new ReportError(FONT_LOAD_FAILED, { cause });
  }
  if (!response.ok) throw new ReportError(FONT_LOAD_FAILED);
  const bytes = new Uint8Array(await response.arrayBuffer());
  if (bytes.length === 0) throw new ReportError(FONT_LOAD_FAILED);
  return bytes;
}

/** The font at `path`, fetched once per session. */
export function bundledFont(path: ReportFontPath, fetcher: FontFetch = (p) => fetch(p)): Promise<Uint8Array> {
  let pending = cache.get(path);
  if (pending === undefined) {
    pending = fetchBytes(path, fetcher);
    cache.set(path, pending);
    pending.catch(() => {
      if (cache.get(path) === pending) cache.delete(path);
    });
  }
  return pending;
}

/** A loader's bytes as pdf-lib takes them: TrueType bytes as they are, anything else read as base64 text. */
async function loadedFont(path: ReportFontPath, loader: FontLoader): Promise<Uint8Array | string> {
  let bytes: Uint8Array;
  try {
    bytes = await loader(path);
  } catch (cause) {
    throw new ReportError(FONT_LOAD_FAILED, { cause });
  }
  if (bytes.length === 0) throw new ReportError(FONT_LOAD_FAILED);
  if (TRUETYPE_SIGNATURE.every((value, index) => bytes[index] === value)) return bytes;
  return new TextDecoder().decode(bytes);
}

export interface FontSource {
  readonly fetch?: FontFetch | undefined;
  readonly fontLoader?: FontLoader | undefined;
}

export interface ReportFontFiles {
  readonly normal: Uint8Array | string;
  readonly bold: Uint8Array | string;
  /** Latin faces for the characters the CJK face lacks; only with the CJK face. */
  readonly fallback?: { readonly normal: Uint8Array | string; readonly bold: Uint8Array | string };
}

/** The files a document needs: the CJK face and both Latin faces for what it lacks, or the Latin faces. */
export function reportFontPaths(cjk: boolean): ReportFontPath[] {
  return cjk ? [REPORT_FONT_PATHS.chinese, REPORT_FONT_PATHS.normal, REPORT_FONT_PATHS.bold] : [REPORT_FONT_PATHS.normal, REPORT_FONT_PATHS.bold];
}

/** The files of both faces: the CJK face serves both when it is needed. */
export async function reportFontFiles(cjk: boolean, source: FontSource = {}): Promise<ReportFontFiles> {
  const { fontLoader } = source;
  const one = (path: ReportFontPath) => (fontLoader ? loadedFont(path, fontLoader) : bundledFont(path, source.fetch));
  if (!cjk) {
    const [normal, bold] = await Promise.all([one(REPORT_FONT_PATHS.normal), one(REPORT_FONT_PATHS.bold)]);
    return { normal, bold };
  }
  const [chinese, normal, bold] = await Promise.all([
    one(REPORT_FONT_PATHS.chinese),
    one(REPORT_FONT_PATHS.normal),
    one(REPORT_FONT_PATHS.bold),
  ]);
  return { normal: chinese, bold: chinese, fallback: { normal, bold } };
}

/** Forgets every cached font (tests). */
export function forgetReportFonts(): void {
  cache.clear();
}
