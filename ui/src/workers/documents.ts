// The page's side of the documents worker: one worker for the session, one
// document at a time, replies matched to their request by number.
import type { DocumentBuilder, DocumentReply, DocumentRequest, DocumentWorkerHandle, FinishedPdf } from '../documents';

interface Waiting {
  readonly resolve: (built: { document: FinishedPdf; fileName: string }) => void;
  readonly reject: (error: Error) => void;
  readonly onProgress: ((done: number, total: number) => void) | undefined;
}

/**
 * The session's documents worker: started on first use, or ahead of it by
 * `warm` (the export menu opening), and kept, so the engine, the writer, the
 * fonts and the catalogues load once. A worker that fails is ended, its
 * documents fail, and the next document starts a new one.
 */
export class DocumentsWorker implements DocumentBuilder {
  private handle: DocumentWorkerHandle | null = null;
  private nextId = 1;
  private readonly waiting = new Map<number, Waiting>();

  constructor(
    /** The engine compiled on the page; the worker instantiates its own. */
    private readonly module: WebAssembly.Module,
    private readonly create: () => DocumentWorkerHandle,
  ) {}

  /** Starts the worker and has it load what every document needs. */
  warm(): void {
    if (this.handle === null) this.worker().postMessage({ id: 0, module: this.module, request: null });
  }

  build(request: DocumentRequest, onProgress?: (done: number, total: number) => void): Promise<{ document: FinishedPdf; fileName: string }> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject, onProgress });
      this.worker().postMessage({ id, module: this.module, request });
    });
  }

  /** Ends the worker; documents in progress fail. */
  dispose(): void {
    if (this.handle !== null) this.end(this.handle);
  }

  private worker(): DocumentWorkerHandle {
    if (this.handle !== null) return this.handle;
    const handle = this.create();
    handle.onmessage = ({ data }: MessageEvent<DocumentReply>) => this.answer(data);
    handle.onerror = () => this.end(handle);
    this.handle = handle;
    return handle;
  }

  private answer(reply: DocumentReply): void {
    const waiting = this.waiting.get(reply.id);
    if (waiting === undefined) return;
    if ('progress' in reply) {
      waiting.onProgress?.(...reply.progress);
      return;
    }
    this.waiting.delete(reply.id);
    if ('pdf' in reply) waiting.resolve({ document: { save: () => Promise.resolve(reply.pdf), pageCount: reply.pageCount }, fileName: reply.fileName });
    // A document's own failure keeps its message key, as on the page.
    else waiting.reject(new Error(reply.failure.key ?? ''));
  }

  private end(handle: DocumentWorkerHandle): void {
    handle.terminate();
    if (this.handle === handle) this.handle = null;
    // No message of its own: the export shows the document's failure text.
    for (const waiting of this.waiting.values()) waiting.reject(new Error(''));
    this.waiting.clear();
  }
}
