// Answers the host's close requests through the guard. The host repeats a
// pending request's id when the user clicks close again; only the question's
// own outcome answers that id, once, since any earlier answer would end the
// host's request and leave the later "save" or "discard" refused.
import { type DesktopBridge, desktopEventNames } from '../../bridge';

export interface HostCloseRequest {
  requestId: string;
  reason: string;
}

export type CloseDecision = 'save' | 'discard' | 'cancel';

export const REMEMBERED_ANSWERS = 128;
export const MAX_OPEN_ANSWERS = 32;

function closeRequest(payload: unknown): HostCloseRequest | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { requestId, reason } = payload as Record<string, unknown>;
  if (typeof requestId !== 'string' || requestId === '' || requestId.length > 128 || typeof reason !== 'string') return null;
  return { requestId, reason };
}

export interface HostCloseOptions {
  decide(request: HostCloseRequest): Promise<CloseDecision>;
  /** The host refused the answer as not matching its pending request. */
  onFailed?: ((request: HostCloseRequest) => void) | undefined;
}

export class HostCloseResponder {
  private readonly open = new Set<string>();
  private readonly answered: string[] = [];

  constructor(
    private readonly bridge: Pick<DesktopBridge, 'invoke'>,
    private readonly options: HostCloseOptions,
  ) {}

  handle(payload: unknown): void {
    const request = closeRequest(payload);
    if (!request) return;
    const id = request.requestId;
    if (this.open.has(id) || this.answered.includes(id)) return;
    // Beyond the open ones a request is still answered, so the host never waits on it.
    if (this.open.size >= MAX_OPEN_ANSWERS) {
      this.remember(id);
      void this.respond(request, 'cancel');
      return;
    }
    this.open.add(id);
    void this.answer(request);
  }

  private remember(id: string): void {
    this.answered.push(id);
    if (this.answered.length > REMEMBERED_ANSWERS) this.answered.shift();
  }

  private async answer(request: HostCloseRequest): Promise<void> {
    let decision: CloseDecision;
    try {
      decision = await this.options.decide(request);
    } catch {
      decision = 'cancel';
    }
    this.open.delete(request.requestId);
    this.remember(request.requestId);
    await this.respond(request, decision);
  }

  private async respond(request: HostCloseRequest, decision: CloseDecision): Promise<void> {
    try {
      const envelope = (await this.bridge.invoke('host_respond_close', { requestId: request.requestId, decision })) as {
        ok?: unknown;
        error?: { code?: unknown };
      } | null;
      if (envelope?.ok === false && envelope.error?.code === 'invalid_request') this.options.onFailed?.(request);
    } catch {
      // A refused call leaves the host's request as it was.
    }
  }
}

/** Listens for close requests until the returned function is called. */
export function listenForHostClose(bridge: Pick<DesktopBridge, 'invoke' | 'listen'>, options: HostCloseOptions): () => void {
  const responder = new HostCloseResponder(bridge, options);
  let stopped = false;
  let unlisten: (() => void) | null = null;
  bridge
    .listen(desktopEventNames.closeRequested, (payload) => {
      if (!stopped) responder.handle(payload);
    })
    .then(
      (stop) => {
        if (stopped) stop();
        else unlisten = stop;
      },
      () => {},
    );
  return () => {
    stopped = true;
    unlisten?.();
    unlisten = null;
  };
}
