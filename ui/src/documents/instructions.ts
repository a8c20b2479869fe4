// The loader instructions as the page exports them; the document itself is
// built in instructions-document.ts.
export { exportLoadingInstructions, type InstructionExportOptions } from './exports';
export { cutText, originalAxes, stepRanges, twoLanguageHeading } from './instructions-document';
