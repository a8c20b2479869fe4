export { PlannerRoot } from './PlannerRoot';
export { isAllowedExternalUrl, allowedExternalHosts, EXTERNAL_URL_MAX_LENGTH } from './links';
// The shell's public edge: the interface context, menu model and units.
export * from '../ui';
export * from '../units';
