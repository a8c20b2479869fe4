// The interface's copy of the host's cloud session snapshot, adopted in
// epoch order. While a cookie-authority request runs, snapshots that arrive
// as events wait, so an event never overtakes that request's own answer.
import type { CloudSession } from '../bridge';

export const OWN_EPOCHS_MAX = 64;

export type SnapshotSource = 'own' | 'event';

export interface DesktopCloudSessionOptions {
  /** Told when the sign-in changed outside this interface. */
  readonly onRemoteChange?: (signedOut: boolean) => void;
}

export class DesktopCloudSession {
  private snapshot: CloudSession;
  private readonly ownEpochs: number[] = [];
  private authorityRequests = 0;
  private deferred: CloudSession | null = null;
  private readonly listeners = new Set<(session: CloudSession) => void>();
  remember = false;

  constructor(
    initial: CloudSession,
    private readonly options: DesktopCloudSessionOptions = {},
  ) {
    this.snapshot = initial;
  }

  get current(): CloudSession {
    return this.snapshot;
  }

  /** The epochs this interface's own authority answers produced, oldest first. */
  get own(): readonly number[] {
    return this.ownEpochs;
  }

  subscribe(listener: (session: CloudSession) => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  adopt(next: CloudSession, source: SnapshotSource): void {
    if (next.epoch < this.snapshot.epoch) return;
    if (source === 'event' && this.authorityRequests > 0) {
      if (this.deferred === null || next.epoch >= this.deferred.epoch) this.deferred = next;
      return;
    }
    const previous = this.snapshot.epoch;
    this.snapshot = next;
    if (source === 'own') {
      if (!this.ownEpochs.includes(next.epoch)) this.ownEpochs.push(next.epoch);
      if (this.ownEpochs.length > OWN_EPOCHS_MAX) this.ownEpochs.splice(0, this.ownEpochs.length - OWN_EPOCHS_MAX);
    } else if (next.epoch !== previous && !this.ownEpochs.includes(next.epoch)) {
      this.options.onRemoteChange?.(next.state === 'signedOut');
    }
    for (const listener of [...this.listeners]) listener(next);
  }

  beginAuthority(): void {
    this.authorityRequests += 1;
  }

  finishAuthority(snapshot: CloudSession | null, source: SnapshotSource): void {
    this.authorityRequests = Math.max(0, this.authorityRequests - 1);
    if (snapshot) {
      if (this.deferred !== null && this.deferred.epoch <= snapshot.epoch) this.deferred = null;
      this.adopt(snapshot, source);
    }
    if (this.authorityRequests === 0 && this.deferred !== null) {
      const waiting = this.deferred;
      this.deferred = null;
      this.adopt(waiting, 'event');
    }
  }
}
