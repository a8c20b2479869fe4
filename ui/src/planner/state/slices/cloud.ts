// The planner's ties to the cloud: the space the account panel selected, the
// local projects linked to team server projects, and the freight page's
// request form.
import type { SliceContext } from './slice';

/** The link of a local project to its team server project. */
export interface SharedProjectLink {
  readonly projectId: string;
  readonly baseRevision: string;
  readonly number: number;
}

/** The cloud space the account panel selected. */
export interface CloudOrgContext {
  readonly organization: string;
  readonly userId: string;
  readonly role: string;
  readonly config: unknown;
}

export interface CloudData {
  readonly cloudOrg: CloudOrgContext | null;
  readonly sharedLinks: ReadonlyMap<string, SharedProjectLink>;
  /** Rises by one with every "Request transport": the freight page opens its request form. */
  readonly freightCompose: number;
}

export interface CloudActions {
  /**
   * Takes the cloud space the account panel selected. When it is another
   * user, organisation or role than the last one known, the dialogs that
   * worked for the old space (share, AI import, cloud team) close.
   */
  setCloudOrg(context: CloudOrgContext | null): void;
}

export function initialCloud(sharedLinks: ReadonlyMap<string, SharedProjectLink> | undefined): CloudData {
  return { cloudOrg: null, sharedLinks: sharedLinks ?? new Map(), freightCompose: 0 };
}

export function cloudActions({ get }: SliceContext): CloudActions {
  let lastCloudKey = '';
  return {
    setCloudOrg(context) {
      const key = context ? [context.userId, context.organization, context.role].join(':') : '';
      const moved = key !== '' && lastCloudKey !== '' && key !== lastCloudKey;
      if (key !== '') lastCloudKey = key;
      const modal = get().modal;
      const stale = moved && modal !== null && (modal.type === 'share' || modal.type === 'aiImport' || modal.type === 'cloudTeam');
      get().patch(stale ? { cloudOrg: context, modal: null } : { cloudOrg: context });
    },
  };
}
