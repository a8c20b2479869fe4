// The cloud team window, reached only through its lazy wrapper so that its
// code stays out of the start-up bundle.
import { lazy } from 'react';

export type { CloudTeamWindowProps } from './CloudTeamWindow';
export type { TeamOrgContext } from './model';
export const LazyCloudTeamWindow = lazy(() => import('./CloudTeamWindow').then((module) => ({ default: module.CloudTeamWindow })));
