// The loading plan as the page exports it; the document itself is built in
// plan-document.ts.
export { exportPDF, type PlanExportOptions } from './exports';
export { handlingNotes, type PlanChecks } from './plan-document';
