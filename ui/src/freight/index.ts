// The freight network page, reached only through its lazy wrapper so that
// its code stays out of the start-up bundle.
import { lazy } from 'react';

export type { LinkportWorkspaceProps } from './LinkportWorkspace';
export { LinkportLoading } from './loading';
export const LazyLinkportWorkspace = lazy(() => import('./LinkportWorkspace').then((module) => ({ default: module.LinkportWorkspace })));
