// The AI document import's place in the planner: its dialog entry and the apply.
export { aiImportModal, type AIImportModalDeps } from './AIImportModal';
export { applyDocumentImport, catalogStateOf, IMPORT_APPLIED, type ImportApplyDeps } from './apply';
export { documentRecognition } from './recognition';
