// The ways a workspace snapshot is refused. The file codec reports them as
// its codes `corrupt` (a damaged snapshot, or one over a project's limits)
// and `unsupported_version`; and the one rule for what a failure may show.
import { englishCatalog, msg, resolveCatalogKey, translateText } from '../i18n';

export const CORRUPT_WORKSPACE = msg('Файл рабочей области Quillabrandt повреждён. Ваши данные не изменены.');
export const UNSUPPORTED_WORKSPACE = msg('Эта версия файла рабочей области не поддерживается. Обновите Quillabrandt.');

/** The snapshot is damaged; `cause` holds what failed, for diagnosis only. */
export class WorkspaceCorruptError extends Error {
  readonly code = 'corrupt';
  constructor(options?: { cause?: unknown }, message: string = CORRUPT_WORKSPACE) {
    super(message, options);
    this.name = 'WorkspaceCorruptError';
  }
}

/**
 * A refused snapshot that is not damaged but holds more than a project may:
 * the limits it passes, one source text a line. Refused like a damaged one.
 */
export class WorkspaceLimitError extends WorkspaceCorruptError {
  readonly texts: readonly string[];
  constructor(texts: readonly string[], options?: { cause?: unknown }) {
    super(options, texts.join('\n'));
    this.name = 'WorkspaceLimitError';
    this.texts = texts;
  }
}

/** The snapshot was written by a newer version of the program. */
export class WorkspaceUnsupportedError extends Error {
  readonly code = 'unsupported_version';
  constructor() {
    super(UNSUPPORTED_WORKSPACE);
    this.name = 'WorkspaceUnsupportedError';
  }
}

const PLACEHOLDERS = /\{p\d+\}/g;
const SOURCE_LETTER = /[\u0430-\u044f\u0451]/i;

/**
 * Whether `text` is one of the interface's source texts, as it stands or
 * with its parameters filled in. Only the source language counts: a
 * template of another language can take almost any English sentence as its
 * parameter ("{p0} units" takes an engine's diagnosis ending in "units").
 */
export function isSourceText(text: string): boolean {
  if (text === '') return false;
  const { key, params } = resolveCatalogKey(text);
  if (!englishCatalog.has(key) || !SOURCE_LETTER.test(key.replace(PLACEHOLDERS, ''))) return false;
  return translateText('ru', key, params) === text;
}

/**
 * The error's message when every line of it is one of the interface's own
 * source texts, else `fallback`: what a parser, the engine or the browser says in
 * its own words never reaches the user.
 */
export function shownMessage(error: unknown, fallback: string): string {
  const message = error instanceof Error ? error.message : '';
  return message !== '' && message.split('\n').every(isSourceText) ? message : fallback;
}
