// A worker test double: it serves each posted request in-process (the real
// engine through the worker's own request handler) and keeps the replies
// until they are delivered. Delivery is automatic on a microtask, or held so
// a test can release, reorder or drop them. Like a reply already queued when
// a worker is terminated, a held reply is still delivered after terminate():
// the late reply the caller must drop.
import type { PlanningEngine } from '../engine';
import { servePackingRequest, type PackingEnvelope, type PackingReply, type PackingRequest } from './packing';

export type Serve<Request, Reply> = (request: Request, post: (reply: Reply) => void) => void;

export class FakeWorker<Request, Reply, Envelope extends { readonly request: Request } = { readonly request: Request }> {
  onmessage: ((event: MessageEvent<Reply>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  readonly posted: Envelope[] = [];
  /** Replies served and not yet delivered, in the order they were posted. */
  readonly held: Reply[] = [];
  readonly delivered: Reply[] = [];

  constructor(
    private readonly serve: Serve<Request, Reply>,
    private holding = false,
  ) {}

  postMessage(message: Envelope): void {
    this.posted.push(message);
    this.serve(message.request, (reply) => this.held.push(reply));
    if (!this.holding) queueMicrotask(() => this.release());
  }

  terminate(): void {
    this.terminated = true;
  }

  /** Keeps every later reply until released. */
  hold(): void {
    this.holding = true;
  }

  /** Delivers the held replies in order (or those at `indexes`, in that order, leaving the rest held). */
  release(...indexes: number[]): void {
    const picked = indexes.length === 0 ? this.held.splice(0) : pick(this.held, indexes);
    for (const reply of picked) this.deliver(reply);
  }

  /** Forgets the held replies (or those at `indexes`). */
  drop(...indexes: number[]): void {
    if (indexes.length === 0) this.held.splice(0);
    else pick(this.held, indexes);
  }

  /** The worker's error event, as a failed script raises it. */
  fail(message = 'worker failed'): void {
    this.onerror?.({ message } as ErrorEvent);
  }

  private deliver(reply: Reply): void {
    this.delivered.push(reply);
    this.onmessage?.({ data: reply } as MessageEvent<Reply>);
  }
}

/** Removes and answers the items at `indexes` of `list`, in the order of `indexes`. */
function pick<T>(list: T[], indexes: readonly number[]): T[] {
  const items = indexes.map((index) => {
    if (index < 0 || index >= list.length) throw new Error(`no held reply ${index}`);
    return list[index] as T;
  });
  const gone = new Set(indexes);
  const kept = list.filter((_, index) => !gone.has(index));
  list.splice(0, list.length, ...kept);
  return items;
}

export type FakePackingWorker = FakeWorker<PackingRequest, PackingReply, PackingEnvelope>;

/** The packing workers a test started: a `create` for the runs, and every worker made so far. */
export interface FakePackingWorkers {
  readonly create: () => FakePackingWorker;
  readonly all: FakePackingWorker[];
  last(): FakePackingWorker;
  /** Later workers hold their replies (true) or deliver them at once (false). */
  holding: boolean;
  /** Makes the next `create` throw, as a browser without workers would. */
  failNextCreate(): void;
  /** Resolves once every delivered reply's microtask has run. */
  settle(): Promise<void>;
}

/** Workers that run the packing worker's handler on `engine` in-process, or `serve` when given. */
export function fakePackingWorkers(engine: PlanningEngine, serve?: Serve<PackingRequest, PackingReply>): FakePackingWorkers {
  const handler: Serve<PackingRequest, PackingReply> = serve ?? ((request, post) => servePackingRequest(engine, request, post));
  let failNext = false;
  const workers: FakePackingWorkers = {
    all: [],
    holding: false,
    create() {
      if (failNext) {
        failNext = false;
        throw new Error('workers are not available');
      }
      const worker: FakePackingWorker = new FakeWorker(handler, workers.holding);
      workers.all.push(worker);
      return worker;
    },
    last() {
      const worker = workers.all.at(-1);
      if (worker === undefined) throw new Error('no worker was started');
      return worker;
    },
    failNextCreate() {
      failNext = true;
    },
    async settle() {
      // Deliveries queue microtasks, and a stored result awaits the write path: a few turns drain both.
      for (let turn = 0; turn < 20; turn++) await Promise.resolve();
    },
  };
  return workers;
}
