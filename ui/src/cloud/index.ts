// The cloud account in the interface: the route table copy, the request
// function, the session store and the cloud panel.
import { lazy } from 'react';

export { checkRoute, matchRoute, isUuid, routeContract, type RouteRule, type CheckedRoute } from './routes';
export { CloudHttpError, SessionSupersededError, mapHostCloudError, isAbort, clientUpdateRequired, MFA_REQUIRED_EVENT, RETRY_REQUIRED_EVENT, ACCOUNT_DELETED_EVENT, type CloudPerformer, type CloudRequestOptions } from './request';
export { cloudRequest, setCloudTransport, cloudSessionCoordinator, getCloudSession, refreshCloudSession, acceptCloudAccount, signOutCloud, useCloudSession } from './client';
export { bootCloudPort, type CloudController, type SyncBindingReader } from './port';
export type { CloudSessionState, CloudSessionStatus, CloudConfig } from './store';
export type { CloudAccountSession, CloudUser, CloudRole, CloudFactor } from './account';
export { CloudControls, requestCloudSignOut, OPEN_CLOUD_EVENT, type CloudControlsProps, type CloudRootPorts, type CloudWorkspacePorts } from './CloudControls';
export { CLOUD_WEBSITE } from './website';
export { buildCloudCopy, restoreCloudCopy, workspaceDigest, type CloudDocument } from './copies';
export { CloudSyncEngine, SYNC_STORAGE_KEY, type CloudSyncBinding, type CloudSyncStatus, type CloudSyncState } from './sync';
export { orgContextOf, type CloudOrgContext, type PersonalSpace } from './spaces';
export { PreparedPublication, ShareLinkConfig, canCreateLinks, checkShareUrl, deriveShareProof, mergeLinks, type ShareListEntry, type ShareProof } from './shares';
export { buildSharedPlan, parseSharedPlan, isSharablePlan, SHARED_PLAN_FORMAT, type SharedPlan } from './shared-plan';
export type { ShareDialogProps } from './ShareDialog';
// The "Plan links" dialog loads when it first opens.
export const LazyShareDialog = lazy(() => import('./ShareDialog').then((module) => ({ default: module.ShareDialog })));
