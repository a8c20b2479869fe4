// Messages for the outcome of file actions, and the display form of file names.
import type { FileActionOutcome } from '../host';
import { msg } from '../../i18n';
import { hostErrorMessage } from './errors';

export type FileAction = 'save' | 'saveAs' | 'open' | 'exportPdf' | 'exportFile' | 'saveManual' | 'exportRecovery';

export interface FileActionMessage {
  message: string | null;
  tone: 'success' | 'error' | null;
  settlesSave: boolean;
  replacesWorkspace: boolean;
}

export const GENERAL_ERROR_SENTENCE = msg('Операция не выполнена. Ваши данные не изменены.');

/** The sentence for a host error code; the error-text table plugs in here. */
export type ErrorSentence = (code: string | undefined) => string;

const okMessages: Readonly<Record<FileAction, string>> = Object.freeze({
  save: msg('Рабочая область сохранена в ваш файл.'),
  saveAs: msg('Рабочая область сохранена в ваш файл.'),
  open: msg('Рабочая область открыта.'),
  exportPdf: msg('PDF сохранён.'),
  exportFile: msg('Файл сохранён.'),
  saveManual: msg('Руководство сохранено.'),
  exportRecovery: msg('Исходная копия восстановления сохранена.'),
});

const recoveryErrors: Readonly<Record<string, string>> = Object.freeze({
  not_found: msg('Исходная копия восстановления не найдена. Ваши данные не изменились.'),
  file_changed: msg('Исходная копия восстановления изменилась или исчезла, поэтому её нельзя сохранить. Ваши данные не изменились.'),
});

export function fileActionMessage(
  action: FileAction,
  outcome: FileActionOutcome | ExportOutcome,
  errorSentence: ErrorSentence = hostErrorMessage,
): FileActionMessage {
  if (outcome.status === 'cancelled') return { message: null, tone: null, settlesSave: false, replacesWorkspace: false };
  if (outcome.status === 'error') {
    const special = action === 'exportRecovery' && outcome.code !== undefined && Object.hasOwn(recoveryErrors, outcome.code)
      ? recoveryErrors[outcome.code]
      : undefined;
    return { message: special ?? errorSentence(outcome.code), tone: 'error', settlesSave: false, replacesWorkspace: false };
  }
  return {
    message: okMessages[action],
    tone: 'success',
    settlesSave: action === 'save' || action === 'saveAs',
    replacesWorkspace: action === 'open',
  };
}

const HIDDEN = /[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u202a-\u202e\u2066-\u2069\ufeff]/g;
const MAX_NAME = 64;
const MAX_EXTENSION = 14;

export function displayFileName(pathOrName: string | null | undefined): string | null {
  if (!pathOrName) return null;
  const last = Math.max(pathOrName.lastIndexOf('/'), pathOrName.lastIndexOf('\\'));
  const name = pathOrName.slice(last + 1).replace(HIDDEN, '').trim();
  if (name === '' || name === '.' || name === '..') return null;
  const chars = Array.from(name);
  if (chars.length <= MAX_NAME) return name;
  const dot = name.lastIndexOf('.');
  const extension = dot > 0 && Array.from(name.slice(dot)).length <= MAX_EXTENSION ? name.slice(dot) : '';
  const keep = MAX_NAME - 1 - Array.from(extension).length;
  return `${chars.slice(0, keep).join('')}…${extension}`;
}

export type ExportPortResult =
  | { status: 'saved' }
  | { status: 'download-started' }
  | { status: 'cancelled' }
  | { status: 'error'; error?: { code?: string | undefined } | undefined };

export type ExportOutcome =
  | { status: 'ok'; delivery: 'durable' | 'download' }
  | { status: 'cancelled' }
  | { status: 'error'; code?: string };

/** An export port's answer as a file action outcome. */
export function normalizeExportResult(result: ExportPortResult): ExportOutcome {
  switch (result.status) {
    case 'saved':
      return { status: 'ok', delivery: 'durable' };
    case 'download-started':
      return { status: 'ok', delivery: 'download' };
    case 'cancelled':
      return { status: 'cancelled' };
    default: {
      const code = result.error?.code;
      return code === undefined ? { status: 'error' } : { status: 'error', code };
    }
  }
}
