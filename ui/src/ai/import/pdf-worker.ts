// The PDF reader's worker, bundled with the app and started as a module
// worker from its origin: the reader's own module sets itself up on load.
import 'pdfjs-dist/legacy/build/pdf.worker.mjs';
