// The imported-key question: the chooser slot, its dialog and the notice after opening.
export {
  setImportedKeyChooser,
  requestImportedKeyChoice,
  KeyChoiceQueue,
  type ImportedKeyChoice,
  type ImportedKeyChooser,
  type ImportedKeyRequest,
} from './chooser';
export { useImportedKeyChooser } from './useImportedKeyChooser';
export { ImportedKeyDialog, effectiveStoreState, type ImportedKeyDialogProps, type StoreState } from './ImportedKeyDialog';
export { importedKeyNotice, type OpenedWorkspaceKeyResult } from './notice';
export { ImportedKeyPrompt } from './ImportedKeyPrompt';
