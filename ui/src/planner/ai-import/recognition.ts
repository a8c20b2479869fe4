// Reading and sending documents for the AI import: the device's own readers
// and the personal AI transport.
import { extractDocument, sendImport } from '../../ai/import';
import type { ImportRecognition } from '../../ai/import/dialog';

export const documentRecognition: ImportRecognition = {
  extractDocument: (file, signal, options) => extractDocument(file, signal, options),
  sendImport: (request, key, signal) => sendImport(request, key, signal),
};
