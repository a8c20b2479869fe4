// This window's coordinator, request function and session store, made on
// first use so that a page without cloud needs no channel or lock.
import { useSyncExternalStore } from 'react';
import type { CloudAccountSession } from './account';
import { CloudSessionCoordinator } from './coordinator';
import { createCloudClient, type CloudPerformer, type CloudRequestOptions } from './request';
import { CloudSessionStore, INITIAL_CLOUD_SESSION, type CloudSessionState } from './store';

interface CloudWindow {
  readonly coordinator: CloudSessionCoordinator;
  readonly client: ReturnType<typeof createCloudClient>;
  readonly store: CloudSessionStore;
}

let held: CloudWindow | null = null;

export function cloudWindow(): CloudWindow {
  if (!held) {
    const coordinator = new CloudSessionCoordinator();
    const client = createCloudClient(coordinator);
    held = { coordinator, client, store: new CloudSessionStore(coordinator, client.request) };
  }
  return held;
}

/** The generation counter of this window's signed-in account. */
export const cloudSessionCoordinator = (): CloudSessionCoordinator => cloudWindow().coordinator;

export const cloudRequest = (path: string, options?: CloudRequestOptions): Promise<unknown> => cloudWindow().client.request(path, options);

export function setCloudTransport(performer: CloudPerformer | null): void {
  cloudWindow().client.setTransport(performer);
}

export const getCloudSession = (): CloudSessionState => cloudWindow().store.get();
export const refreshCloudSession = (): Promise<void> => cloudWindow().store.refresh();
export const acceptCloudAccount = (value: unknown): CloudAccountSession => cloudWindow().store.accept(value);
export const signOutCloud = (): Promise<unknown> => cloudWindow().store.signOut();

export function useCloudSession(store: CloudSessionStore = cloudWindow().store): CloudSessionState {
  return useSyncExternalStore(store.subscribe, () => store.get(), () => INITIAL_CLOUD_SESSION);
}
