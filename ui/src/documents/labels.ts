// The pallet labels as the page exports them; the document itself is built
// in labels-document.ts.
export { exportPalletLabels, type DocumentExportOptions, type SavePdf } from './exports';
