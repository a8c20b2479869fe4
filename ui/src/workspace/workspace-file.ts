// Workspace files through the host: the open chooser, reading a handle the
// host gave, and saving in place (guarded by the digest of what was read or
// written) or under a new name.
import * as z from 'zod';
import { envelopeSchema, fileDescriptorSchema, type Envelope, type FileDescriptor } from '../bridge';
import { getNativePorts, platformLimits, workspaceOpenFilter, workspaceSaveFilter, type NativePorts } from '../shell';
import { msg } from '../i18n';
import { CORRUPT_WORKSPACE } from './errors';
import { DesktopFileError, dialogCancelled, OPEN_WORKSPACE_FAILED, SAVE_WORKSPACE_FAILED } from './file-errors';

export const WORKSPACE_EXTENSION = '.quillabrandt';
export const WORKSPACE_FILE_NAME_REFUSED = msg('Введите имя файла .quillabrandt без пути к папке.');
export const WORKSPACE_MEDIA_TYPE = 'application/json';

/** A workspace file the host holds a handle for, with the digest of its bytes as last read or written. */
export interface WorkspaceFileBinding {
  readonly kind: 'desktop';
  readonly ref: string;
  readonly name: string;
  readonly contentDigest: string | null;
}

export interface NewWorkspaceTarget {
  readonly kind: 'desktop-new';
  readonly name: string;
}

export interface OpenedWorkspaceFile {
  readonly name: string;
  readonly mediaType: typeof WORKSPACE_MEDIA_TYPE;
  readonly text: string;
  /** Null for a file that is not a workspace file (a .json copy): its next save asks for a new file. */
  readonly binding: WorkspaceFileBinding | null;
}

type FilePorts = Pick<NativePorts, 'bridge'>;

const openAnswerSchema = envelopeSchema(fileDescriptorSchema);
const readAnswerSchema = envelopeSchema(
  z.union([
    z.strictObject({ descriptor: fileDescriptorSchema, encoding: z.literal('utf-8'), text: z.string() }),
    z.strictObject({ descriptor: fileDescriptorSchema, encoding: z.literal('bytes'), bytes: z.instanceof(Uint8Array) }),
  ]),
);
const saveAnswerSchema = envelopeSchema(
  z.strictObject({ descriptor: fileDescriptorSchema, replaced: z.boolean(), delivery: z.literal('durable') }),
);

const NAME_SUFFIXES = [/\.json$/i, /\.quillabrandt$/i];

/** The file name for a save: one .quillabrandt ending, no folder part, at most 160 characters. */
export function workspaceFileName(name: string): string {
  const trimmed = name.trim();
  let stem = trimmed;
  for (const suffix of NAME_SUFFIXES) stem = stem.replace(suffix, '');
  const result = `${stem}${WORKSPACE_EXTENSION}`;
  if (stem === '' || /[/\\]/.test(trimmed) || [...result].length > platformLimits.fileNameMaxLength) {
    throw new Error(WORKSPACE_FILE_NAME_REFUSED);
  }
  return result;
}

export function newWorkspaceTarget(name: string): NewWorkspaceTarget {
  return { kind: 'desktop-new', name: workspaceFileName(name) };
}

function portsOr(ports: FilePorts | null, operationDefault: string): FilePorts {
  if (!ports) throw new DesktopFileError('unsupported', operationDefault);
  return ports;
}

/** The envelope's value; a cancellation, an error or a malformed answer throws. */
async function answerOf<V>(schema: z.ZodType<Envelope<V>>, call: () => Promise<unknown>, operationDefault: string): Promise<V> {
  const parsed = schema.safeParse(await call());
  if (!parsed.success) throw new DesktopFileError('malformed_response', operationDefault);
  const envelope = parsed.data;
  if (envelope.ok) return envelope.value;
  if ('cancelled' in envelope) throw dialogCancelled();
  throw new DesktopFileError(envelope.error.code, operationDefault, { cause: envelope.error });
}

function bindingOf(descriptor: FileDescriptor): WorkspaceFileBinding {
  return { kind: 'desktop', ref: descriptor.ref, name: descriptor.displayName, contentDigest: descriptor.digest };
}

const replacing = new TextDecoder('utf-8');

/** The host's refusal of a workspace or JSON file whose bytes are not UTF-8. */
const NOT_UTF8_TEXT = 'file is not UTF-8 text';

/** A workspace file is UTF-8 JSON: one that is not is a damaged file, in the codec's words. */
function notUtf8(error: unknown): boolean {
  if (!(error instanceof DesktopFileError) || error.code !== 'invalid_request') return false;
  const cause = error.cause as { message?: unknown } | undefined;
  return cause?.message === NOT_UTF8_TEXT;
}

/** Reads a file the host holds a handle for (chosen or handed over). */
export async function readWorkspaceDescriptor(
  descriptor: FileDescriptor,
  ports: FilePorts | null = getNativePorts(),
): Promise<OpenedWorkspaceFile> {
  const { bridge } = portsOr(ports, OPEN_WORKSPACE_FAILED);
  let value;
  try {
    value = await answerOf(
      readAnswerSchema,
      () => bridge.invoke('file_read', { ref: descriptor.ref, maxBytes: platformLimits.workspaceFileBytes, expectedDigest: descriptor.digest }),
      OPEN_WORKSPACE_FAILED,
    );
  } catch (error) {
    if (notUtf8(error)) throw new DesktopFileError('invalid_request', CORRUPT_WORKSPACE, { cause: error });
    throw error;
  }
  const text = value.encoding === 'utf-8' ? value.text : replacing.decode(value.bytes);
  const read = value.descriptor;
  return {
    name: read.displayName,
    mediaType: WORKSPACE_MEDIA_TYPE,
    text,
    binding: descriptor.kind === 'quillabrandt' ? bindingOf(read) : null,
  };
}

/** Shows the host's open chooser and reads the chosen file. */
export async function openWorkspaceFile(ports: FilePorts | null = getNativePorts()): Promise<OpenedWorkspaceFile> {
  const checked = portsOr(ports, OPEN_WORKSPACE_FAILED);
  const descriptor = await answerOf(
    openAnswerSchema,
    () =>
      checked.bridge.invoke('file_open', {
        purpose: 'workspace',
        accept: [workspaceOpenFilter],
        maxBytes: platformLimits.workspaceFileBytes,
      }),
    OPEN_WORKSPACE_FAILED,
  );
  return readWorkspaceDescriptor(descriptor, checked);
}

/**
 * Writes `text` in place of a bound file (refused when the file changed
 * since it was read or written) or to a new file the user names; answers
 * the binding of the file as written.
 */
export async function saveWorkspaceFile(
  target: WorkspaceFileBinding | NewWorkspaceTarget,
  text: string,
  ports: FilePorts | null = getNativePorts(),
): Promise<WorkspaceFileBinding> {
  const { bridge } = portsOr(ports, SAVE_WORKSPACE_FAILED);
  const fileTarget =
    target.kind === 'desktop'
      ? { kind: 'existing', ref: target.ref, expectedDigest: target.contentDigest }
      : { kind: 'new', suggestedName: target.name, accept: workspaceSaveFilter };
  const value = await answerOf(
    saveAnswerSchema,
    () => bridge.invoke('file_save', { target: fileTarget, content: { kind: 'text', text, mediaType: WORKSPACE_MEDIA_TYPE } }),
    SAVE_WORKSPACE_FAILED,
  );
  return bindingOf(value.descriptor);
}
