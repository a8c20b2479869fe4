export { PlannerRoot } from './PlannerRoot';
export { isAllowedExternalUrl, allowedExternalHosts, EXTERNAL_URL_MAX_LENGTH } from './links';
