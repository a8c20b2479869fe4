// The close guard: the one gate for closing or replacing the workspace.
export {
  closeGuardReducer,
  guardDecision,
  guardReasonOfClose,
  IDLE_GUARD,
  type GuardEffect,
  type GuardEvent,
  type GuardNote,
  type GuardReason,
  type GuardResult,
  type GuardState,
  type GuardStep,
} from './reducer';
export { useCloseGuard, CloseGuardCore, type CloseGuard, type CloseGuardOptions, type SaveForLeave } from './useCloseGuard';
export { CloseGuardDialog, guardTexts, WarningIcon, type CloseGuardDialogProps } from './CloseGuardDialog';
export { useAlertDialog } from './alert-dialog';
export { listenForHostClose, HostCloseResponder, type HostCloseRequest, type HostCloseOptions, type CloseDecision } from './host-close';
