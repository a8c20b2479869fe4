// The pallets worker's protocol and its one request, apart from the worker
// global so that tests run it on the real engine in the same thread.
import { catalogLoaders, englishCatalog, isSupportedLocale, type LoadableLocale, type Locale, type Catalog, msg } from '../i18n/worker';
import { type PlanningEngine, PlanningRefusal, type PalletizeOptions, type PalletizeResult, type Project } from '../engine';

export interface PalletsRequest {
  readonly project: Project;
  /** The interface language; pallet names and the rendered messages come back in it. */
  readonly language: string;
  readonly options: PalletizeOptions;
}

/** What the interface posts: the compiled engine (compiled once on the page) and the request. */
export interface PalletsEnvelope {
  readonly module: WebAssembly.Module;
  readonly request: PalletsRequest;
}

export type PalletsReply = { readonly result: PalletizeResult } | { readonly error: string };

/** The worker as the run that starts it sees it. */
export interface PalletsWorkerHandle {
  postMessage(message: PalletsEnvelope): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<PalletsReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

/** The text of an engine failure or of anything thrown that carries no palletizing message. */
export const PALLETS_ERROR = msg('Не удалось рассчитать план поддонов.');

/** A project holds at most this many pallets, so a run never makes more. */
const MAX_PALLETS = 500;
const ID_BYTES = 16;

/** The request's language when it is an interface language, else English. */
export function palletLocaleOf(request: unknown): Locale {
  const language = request !== null && typeof request === 'object' ? (request as { language?: unknown }).language : undefined;
  return isSupportedLocale(language) ? language : 'en';
}

/** The catalogue of `locale` (Russian: none, its texts are the keys). */
export async function languageCatalog(locale: Locale): Promise<Catalog> {
  if (locale === 'en') return englishCatalog;
  if (locale === 'ru') return new Map();
  const loader = catalogLoaders.get(locale as LoadableLocale);
  const loaded = loader === undefined ? undefined : (await loader()).default;
  if (!(loaded instanceof Map)) throw new Error(`No catalogue for ${locale}`);
  return loaded as Catalog;
}

export type RandomBytes = (count: number) => Uint8Array;

const secureRandom: RandomBytes = (count) => crypto.getRandomValues(new Uint8Array(count));

/**
 * Serves one request with `catalog` (the request language's) and posts
 * exactly one reply. Never throws.
 */
export function servePalletsRequest(
  engine: PlanningEngine,
  request: PalletsRequest,
  catalog: Catalog,
  post: (reply: PalletsReply) => void,
  random: RandomBytes = secureRandom,
): void {
  let reply: PalletsReply;
  try {
    if (request === null || typeof request !== 'object') throw new TypeError('The request is no record');
    const started = performance.now();
    // The engine renders its rendered messages (the pallet names among them)
    // itself; it is given this language's templates for them.
    const templates: Record<string, string> = Object.create(null) as Record<string, string>;
    for (const key of engine.renderedMessageKeys()) {
      const template = catalog.get(key);
      if (template !== undefined) templates[key] = template;
    }
    const locale = palletLocaleOf(request);
    const result = engine.palletize(request.project, request.options, random(MAX_PALLETS * ID_BYTES), locale, templates);
    // The interface applies the result only while the project's text is still
    // this one, so it is written here as the interface writes it, not as the
    // engine re-writes it.
    reply = { result: { ...result, sourceProject: JSON.stringify(request.project), duration: performance.now() - started } };
  } catch (error) {
    reply = { error: error instanceof PlanningRefusal && error.message !== '' ? error.message : PALLETS_ERROR };
  }
  post(reply);
}
