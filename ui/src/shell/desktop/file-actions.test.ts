import { describe, expect, it } from 'vitest';
import type { FileActionOutcome } from '../host/outcomes';
import { displayFileName, fileActionMessage, GENERAL_ERROR_SENTENCE, normalizeExportResult, type FileAction } from './file-actions';

describe('fileActionMessage', () => {
  const ok: FileActionOutcome = { status: 'ok', delivery: 'durable' };
  it.each<[FileAction, string, boolean, boolean]>([
    ['save', 'Рабочая область сохранена в ваш файл.', true, false],
    ['saveAs', 'Рабочая область сохранена в ваш файл.', true, false],
    ['open', 'Рабочая область открыта.', false, true],
    ['exportPdf', 'PDF сохранён.', false, false],
    ['exportFile', 'Файл сохранён.', false, false],
    ['saveManual', 'Руководство сохранено.', false, false],
    ['exportRecovery', 'Исходная копия восстановления сохранена.', false, false],
  ])('ok %s', (action, message, settlesSave, replacesWorkspace) => {
    expect(fileActionMessage(action, ok)).toEqual({ message, tone: 'success', settlesSave, replacesWorkspace });
  });

  it('gives nothing for a cancelled action', () => {
    expect(fileActionMessage('save', { status: 'cancelled' })).toEqual({ message: null, tone: null, settlesSave: false, replacesWorkspace: false });
  });

  it.each<[FileAction, string | undefined, string]>([
    ['exportRecovery', 'not_found', 'Исходная копия восстановления не найдена. Ваши данные не изменились.'],
    ['exportRecovery', 'file_changed', 'Исходная копия восстановления изменилась или исчезла, поэтому её нельзя сохранить. Ваши данные не изменились.'],
    ['exportRecovery', 'io_failed', 'sentence:io_failed'],
    ['save', 'not_found', 'sentence:not_found'],
    ['exportPdf', undefined, 'sentence:none'],
  ])('error %s with %s', (action, code, message) => {
    const outcome: FileActionOutcome = code === undefined ? { status: 'error' } : { status: 'error', code };
    expect(fileActionMessage(action, outcome, (c) => `sentence:${c ?? 'none'}`)).toEqual({
      message, tone: 'error', settlesSave: false, replacesWorkspace: false,
    });
  });

  it.each<[string | undefined, string]>([
    ['io_failed', GENERAL_ERROR_SENTENCE],
    [undefined, GENERAL_ERROR_SENTENCE],
    ['disk_full', 'Недостаточно места на диске. Файл не изменён.'],
  ])('takes the sentence of %s from the error table by default', (code, message) => {
    const outcome: FileActionOutcome = code === undefined ? { status: 'error' } : { status: 'error', code };
    expect(fileActionMessage('save', outcome).message).toBe(message);
  });
});

describe('displayFileName', () => {
  const long = `${'a'.repeat(87)}.quillabrandt`;
  it.each<[string | null | undefined, string | null]>([
    [null, null],
    [undefined, null],
    ['', null],
    ['.', null],
    ['..', null],
    ['/home/user/..', null],
    ['C:\\Users\\me\\plan.quillabrandt', 'plan.quillabrandt'],
    ['/tmp/dir\\mixed/last.pdf', 'last.pdf'],
    ['invoice\u202Efdp.exe', 'invoicefdp.exe'],
    ['  \u200Bname\u0007.txt\uFEFF ', 'name.txt'],
    ['\u2066\u2069', null],
    [long, `${'a'.repeat(50)}….quillabrandt`],
    ['b'.repeat(64), 'b'.repeat(64)],
    ['b'.repeat(65), `${'b'.repeat(63)}…`],
    [`${'c'.repeat(70)}.averyveryverylongext`, `${'c'.repeat(63)}…`],
    [`.${'d'.repeat(70)}`, `.${'d'.repeat(62)}…`],
  ])('%j', (input, expected) => {
    const shown = displayFileName(input);
    expect(shown).toBe(expected);
    if (shown !== null) expect(Array.from(shown).length).toBeLessThanOrEqual(64);
  });
});

describe('normalizeExportResult', () => {
  it.each<[Parameters<typeof normalizeExportResult>[0], ReturnType<typeof normalizeExportResult>]>([
    [{ status: 'saved' }, { status: 'ok', delivery: 'durable' }],
    [{ status: 'download-started' }, { status: 'ok', delivery: 'download' }],
    [{ status: 'cancelled' }, { status: 'cancelled' }],
    [{ status: 'error', error: { code: 'io_failed' } }, { status: 'error', code: 'io_failed' }],
    [{ status: 'error' }, { status: 'error' }],
  ])('%j', (result, expected) => {
    expect(normalizeExportResult(result)).toEqual(expected);
  });
});
