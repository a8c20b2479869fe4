// Plan documents: the report frame (A4 in millimetres, the report fonts, page
// flow, branding, units and the diagrams drawn as paths and text) and the
// documents built on it.
export { createReportDocument, ReportDocument, type DocumentChecks, type Rasterize, type ReportDocumentOptions } from './document';
export { createPageFlow, type PageFlow } from './page-flow';
export { drawBrandingHeader, drawBrandingFooter, drawPageFooters } from './branding';
export { reportUnits, type ReportUnits } from './units';
export { rasterizeSvg } from './rasterize';
export { needsCjkFont, type FontFetch, type FontLoader } from './fonts';
export { ReportError, FONT_LOAD_FAILED, DIAGRAM_FAILED, PLAN_NOT_CURRENT, NO_PALLETS, PALLET_INVALID } from './errors';
export { appendPalletReport, palletEntries } from './pallets';
export { renderPalletDiagram, type PalletView } from './pallet-diagram';
export { documentFileName } from './build';
export {
  exportPalletLabels,
  exportPDF,
  exportLoadingInstructions,
  type DocumentBuilder,
  type DocumentExportOptions,
  type FinishedPdf,
  type InstructionExportOptions,
  type PlanExportOptions,
  type SavePdf,
} from './exports';
export { handlingNotes, type PlanChecks } from './plan';
export {
  appendAxleLoadsSection,
  appendContainerBalanceSection,
  appendExternalCodesSection,
  appendSecuringSection,
  type AppendixChecks,
} from './appendices';
export { renderIsometricView } from './isometric';
export {
  buildLoadingInstructionPlan,
  compactStageSize,
  groupUnitRows,
  planCode,
  INSTRUCTIONS_INVALID,
  LOADING_PLAN_NOT_CURRENT,
  STAGE_SIZE_INVALID,
  type InstructionChecks,
  type InstructionStage,
  type InstructionUnit,
  type InstructionVehicle,
  type LoadingInstructionPlan,
  type UnitRow,
} from './instructions-plan';
export { twoLanguageHeading } from './instructions';
export type { DocumentReply, DocumentRequest, DocumentWorkerHandle } from './worker';
export { renderLoadingDiagram, type LoadingDiagramOptions, type LoadingView } from './loading-diagram';
export {
  checkedJournal,
  exportLoadingConfirmation,
  loadedUnits,
  JOURNAL_INCOMPLETE,
  NO_RUN,
  READ_PENDING,
  type ConfirmationOptions,
  type LoadingSignoff,
  type LoadingState,
  type PreparePhoto,
} from './confirmation';
export {
  refusingLoadingRunPort,
  RouteNotAllowed,
  PHOTO_MAX_BYTES,
  type LoadingJournalEvent,
  type LoadingMarkState,
  type LoadingRunPort,
} from './loading-run';
