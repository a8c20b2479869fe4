// The AI document import: a document read on the device and sent, drafts in
// one form, catalogue matching, the preview of what an import changes, its
// approval and its apply.
export type { ImportDraft, ImportItem, ImportSource, ProductCode } from './draft';
export { DRAFT_FILE_NAME, DraftFileError, readDraftFile, type DraftFileErrorCode } from './draft-file';
export {
  catalogPackages,
  defaultDecision,
  matchCatalog,
  nameSimilarity,
  type CatalogMatch,
  type CatalogPackage,
  type CatalogState,
  type ImportDecision,
  type MatchCandidate,
} from './matching';
export {
  applyImport,
  approvalValid,
  approveImport,
  buildImportPreview,
  importBase,
  ImportReviewError,
  recheckPreview,
  sameBase,
  type IdSource,
  type ImportApplyPorts,
  type ImportApplyResult,
  type ImportApproval,
  type ImportBase,
  type ImportChecks,
  type ImportPreview,
} from './review';
export { IMPORT_TEXTS } from './texts';
export {
  draftFromReply,
  importReplySchema,
  ImportReplyError,
  verifyImportReply,
  type ImportReply,
  type ReplyPage,
  type VerifiedReply,
} from './verify';
export {
  checkedDocument,
  DOCUMENT_IMPORT_LIMITS,
  ImportDocumentError,
  importDocumentSchema,
  textDocument,
  type ImportDocument,
} from './document';
export { importModelOf, listImportModels, type ImportModel } from './models';
export { buildImportRequest, IMPORT_REQUEST_TEXTS, IMPORT_SCHEMA_NAME, ImportRequestError, importSystemText, type ImportRequest } from './request';
export { EXTRACT_TIMEOUT_MS, extractDocument, importDocumentName, type ExtractOptions, type ImportFile } from './extract';
export { EXTRACT_TEXTS, ImportSendError } from './extract-texts';
export { IMPORT_SEND_TIMEOUT_MS, sendImport, type ImportOutcome } from './send';
