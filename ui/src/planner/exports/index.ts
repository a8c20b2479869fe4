// The export menu, the simple result's export buttons, the document languages
// and the PDF, branding and share actions of the planner.
export {
  currentPlanOf,
  exportInstructionsPdf,
  exportLanguage,
  exportPalletLabelsPdf,
  exportPlanPdf,
  hasPalletRow,
  saveBranding,
  setDocumentLanguage,
  shareCurrentPlan,
  type DocumentModules,
  type PdfDelivery,
  type PdfExportPorts,
} from './actions';
export { ExportsProvider, type PlannerExportPorts } from './context';
export { DocumentLanguageFields } from './DocumentLanguageFields';
export { ExportMenu } from './ExportMenu';
export { DocumentSettingsDialog, SimpleResultExports } from './SimpleResultExports';
export { BrandingDialog } from './BrandingDialog';
export { EXPORT_MESSAGES, EXPORT_TEXTS, PDF_MESSAGES } from './messages';
