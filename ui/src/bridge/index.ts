// The bridge to the host: the command contract (commands and error codes),
// the frame of raw bytes, the handshake and the host's events. The transport
// is its own module, loaded only by the handshake: other code here and the
// types below come with the first chunk, the transport does not.
export type { DesktopBridge, Unlisten } from './bridge';
export const loadBridgeTransport = () => import('./bridge');
export {
  REQUIRED_CONTRACT,
  HOST_GLOBAL,
  commandNames,
  commandShape,
  desktopEventNames,
  hostErrorCodes,
  type CommandName,
  type DesktopEventKey,
  type DesktopEventName,
  type HostPageApi,
  type HostEventMessage,
} from './contract';
export { isContractCompatible, releaseChannel } from './version';
export * from './schemas';
