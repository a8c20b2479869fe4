// Reading and sending documents for the AI import.
import type { ImportRecognition } from '../../ai/import/dialog';

const unavailable = async (): Promise<never> => {
  throw new Error('not yet available');
};

export const documentRecognition: ImportRecognition = { extractDocument: unavailable, sendImport: unavailable };
