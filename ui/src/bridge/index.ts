export { createDesktopBridge, hostPageApi, requestFrame, type DesktopBridge, type Unlisten } from './bridge';
export {
  REQUIRED_CONTRACT,
  HOST_GLOBAL,
  commandNames,
  commandShape,
  desktopEventNames,
  type CommandName,
  type DesktopEventKey,
  type DesktopEventName,
  type HostPageApi,
  type HostEventMessage,
} from './contract';
export { encodeFrame, decodeFrame, FRAME_TOO_LARGE, MALFORMED_RESPONSE } from './frame';
export { isContractCompatible, releaseChannel } from './version';
export * from './schemas';
