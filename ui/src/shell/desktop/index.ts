// The desktop context and the small shared pieces on it: the modal dialog,
// the menu model and its bridge, file action messages, the error sentences
// and the port hooks.
export { DesktopUiProvider, useDesktopUi, uiCapabilities, desktopUiValue, type UiCapabilities, type DesktopUiValue, type DesktopUiProviderProps } from './context';
export { Modal, restoreFocus, type ModalProps } from './Modal';
export {
  menuCommandIds,
  menuEnablement,
  menuLabels,
  shortcutLabel,
  matchMenuShortcut,
  enablementSignature,
  isMenuCommandId,
  isMacPlatform,
  type MenuCommandId,
  type MenuContext,
  type MenuEnablement,
  type MenuLabels,
  type MenuKeyPress,
  type MenuPlatform,
} from './menu';
export { useMenuBridge, MenuBridgeCore, nativeMenuHandler, type MenuBridge, type MenuHandlers } from './useMenuBridge';
export {
  fileActionMessage,
  displayFileName,
  normalizeExportResult,
  GENERAL_ERROR_SENTENCE,
  type FileAction,
  type FileActionMessage,
  type ErrorSentence,
  type ExportPortResult,
  type ExportOutcome,
} from './file-actions';
export {
  useOnline,
  useCloudPortSession,
  useCredentialStatus,
  useVaultRefresh,
  vaultStateForUi,
  needsVaultRefresh,
  refreshPorts,
  RefreshThrottle,
  StableValue,
  VAULT_REFRESH_INTERVAL_MS,
} from './ports';
export { hostErrorMessage, hostErrorText, CODEC_ERROR_CODES } from './errors';
export { useFieldErrors, fieldMessage, fieldMessageText, revealField, type FieldErrors, type FieldMessage } from './field-errors';
