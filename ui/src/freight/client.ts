// The freight network's client helpers: every call carries the signed-in
// user as the expected actor, so an answer meant for another account is
// refused by the service. Calls pass the cloud request function and its
// route table like every other cloud call.
import type { CloudRequestOptions } from '../cloud';

export type LinkportRequest = (path: string, options?: CloudRequestOptions) => Promise<unknown>;

export type LinkportParams = Readonly<Record<string, string | number | boolean | null | undefined>>;

export interface LinkportClient {
  /** The signed-in user id sent as `expectedActorId`; null while nobody is. */
  setLinkportActor(actor: string | null): void;
  readonly actor: () => string | null;
  /** GET "/linkport" + path with the actor and every non-empty parameter in the query. */
  linkportGet(path: string, params?: LinkportParams, signal?: AbortSignal): Promise<unknown>;
  /** A write under "/linkport" whose body carries the actor first. */
  linkportWrite(path: string, method: 'POST' | 'PUT' | 'PATCH' | 'DELETE', body?: Readonly<Record<string, unknown>>, signal?: AbortSignal): Promise<unknown>;
  readonly linkportApi: {
    me(signal?: AbortSignal): Promise<unknown>;
  };
}

export function createLinkportClient(request: LinkportRequest): LinkportClient {
  let actor: string | null = null;
  const linkportGet: LinkportClient['linkportGet'] = (path, params = {}, signal) => {
    const query = new URLSearchParams();
    query.set('expectedActorId', actor ?? '');
    for (const [name, value] of Object.entries(params)) {
      if (value !== undefined && value !== null && value !== '') query.set(name, String(value));
    }
    return request(`/linkport${path}?${query.toString()}`, signal ? { signal } : {});
  };
  const linkportWrite: LinkportClient['linkportWrite'] = (path, method, body = {}, signal) =>
    request(`/linkport${path}`, { method, body: { expectedActorId: actor, ...body }, ...(signal ? { signal } : {}) });
  return {
    setLinkportActor(next) {
      actor = next;
    },
    actor: () => actor,
    linkportGet,
    linkportWrite,
    linkportApi: { me: (signal) => linkportGet('/me', {}, signal) },
  };
}

