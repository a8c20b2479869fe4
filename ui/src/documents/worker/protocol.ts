// A document built in a documents worker: the plan data, the checked company
// profile, the displayed names and the font files go in; progress and the
// PDF's bytes (handed over, not copied) come out. Apart from the worker global
// so that tests serve a request on the real engine in the same thread.
import type { Locale, Plan, PlanningEngine, Project } from '../../engine';
import type { BrandingProfile } from '../../shell';
import type { BuiltDocument, DocumentBuildOptions } from '../build';
import { ReportError } from '../errors';
import type { FontFetch, ReportFontPath } from '../fonts';
import { buildLoadingInstructions } from '../instructions-document';
import { buildPalletLabels } from '../labels-document';
import { buildLoadingPlan } from '../plan-document';

export type DocumentKind = 'plan' | 'instructions' | 'labels';

export interface DocumentRequest {
  readonly kind: DocumentKind;
  readonly project: Project;
  readonly plan: Plan | null;
  readonly language: Locale;
  readonly profile: BrandingProfile | null;
  readonly vehicleNames?: readonly string[] | undefined;
  readonly recognisedLanguages: readonly Locale[];
  /** The report fonts the document needs, by path. */
  readonly fonts: Readonly<Partial<Record<ReportFontPath, Uint8Array>>>;
  /** Now, for the title block. */
  readonly now?: Date | undefined;
  readonly unitsPerStage?: number | undefined;
}

/**
 * What the page posts: the compiled engine (compiled once on the page; the
 * worker instantiates it on the first envelope) and a request, or none to
 * make the worker ready (engine and writer loaded) before the first one.
 */
export interface DocumentEnvelope {
  readonly id: number;
  readonly module: WebAssembly.Module;
  readonly request: DocumentRequest | null;
}

export type DocumentOutcome =
  | { readonly progress: readonly [done: number, total: number] }
  | { readonly pdf: Uint8Array; readonly fileName: string; readonly pageCount: number }
  /** A document's own failure carries its message key; anything else none. */
  | { readonly failure: { readonly key: string | null } };

/** A reply names the envelope it answers. */
export type DocumentReply = DocumentOutcome & { readonly id: number };

/** The worker as the export that starts it sees it. */
export interface DocumentWorkerHandle {
  postMessage(message: DocumentEnvelope): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<DocumentReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

export type PostReply = (reply: DocumentOutcome, transfer?: Transferable[]) => void;

/** The failure reply of anything thrown. */
export const failureReply = (error: unknown): DocumentOutcome => ({ failure: { key: error instanceof ReportError ? error.key : null } });

function build(engine: PlanningEngine, request: DocumentRequest, post: PostReply): Promise<BuiltDocument> {
  const fonts = request.fonts;
  const fetchFont: FontFetch = async (path) => {
    const bytes = fonts[path as ReportFontPath];
    if (bytes === undefined) throw new TypeError(`No font at ${path}`);
    return new Response(bytes as Uint8Array<ArrayBuffer>);
  };
  const options: DocumentBuildOptions = {
    checks: engine,
    profile: request.profile,
    vehicleNames: request.vehicleNames,
    recognisedLanguages: request.recognisedLanguages,
    fetch: fetchFont,
  };
  const { project, plan, language } = request;
  switch (request.kind) {
    case 'plan':
      if (plan === null) throw new TypeError('A loading plan needs a plan');
      return buildLoadingPlan(project, plan, language, { ...options, checks: engine, today: request.now });
    case 'instructions':
      return buildLoadingInstructions(project, plan, language, {
        ...options,
        checks: engine,
        now: request.now,
        unitsPerStage: request.unitsPerStage,
        yieldBetweenStages: false,
        onProgress: (done, total) => post({ progress: [done, total] }),
      });
    case 'labels':
      return buildPalletLabels(project, plan, language, options);
  }
}

/** Builds the requested document with `engine` and posts its progress and exactly one final reply. Never throws. */
export async function serveDocumentRequest(engine: PlanningEngine, request: DocumentRequest, post: PostReply): Promise<void> {
  let reply: DocumentOutcome;
  try {
    const { document, fileName } = await build(engine, request, post);
    const pdf = await document.save(true);
    reply = { pdf, fileName, pageCount: document.pageCount };
  } catch (error) {
    post(failureReply(error));
    return;
  }
  post(reply, [reply.pdf.buffer]);
}
