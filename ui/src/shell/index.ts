export { PlannerRoot } from './PlannerRoot';
export { isAllowedExternalUrl, allowedExternalHosts, EXTERNAL_URL_MAX_LENGTH } from './links';
export * from './branding';
export * from './status';
// The shell's public edge: the interface context, menu model and units.
export * from '../ui';
export * from '../units';
export { hostErrorMessage, hostErrorText, HOST_ERROR_CODES, CODEC_ERROR_CODES, type HostErrorCode } from './errors';
export * from './close-guard';
export * from './imported-key';
export {
  AboutPanel,
  DesktopManuals,
  ManualLink,
  onlineManualUrl,
  updateView,
  updateErrorText,
  installErrorCode,
  useUpdateStatus,
  OPEN_ABOUT_EVENT,
} from './about';
