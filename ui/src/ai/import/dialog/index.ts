// The import dialog and its review screen, loaded on demand by the planner.
export {
  DocumentImportDialog,
  type DocumentImportDialogProps,
  type DocumentImportPorts,
  type ImportRecognition,
} from './DocumentImportDialog';
export type { ReviewApproval } from './ImportReview';
