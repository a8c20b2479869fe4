// Picked files and a host that records what it is asked to export.
import type { DesktopBridge } from '../bridge';
import type { PickedFile } from './cargo-table';

export function pickedFile(name: string, content: string | Uint8Array, size?: number): PickedFile {
  const bytes = typeof content === 'string' ? new TextEncoder().encode(content) : content;
  return {
    name,
    size: size ?? bytes.length,
    arrayBuffer: async () => bytes.slice().buffer as ArrayBuffer,
  };
}

export interface ExportCall {
  readonly suggestedName: string;
  readonly mediaType: string;
  readonly bytes: Uint8Array;
}

/** A host whose save panel saves everything under the suggested name. */
export function recordingBridge(): { bridge: DesktopBridge; exports: ExportCall[] } {
  const exports: ExportCall[] = [];
  const bridge: DesktopBridge = {
    async invoke(command, input) {
      if (command !== 'file_export') throw new Error(`unexpected command ${command}`);
      const { suggestedName, content } = input as { suggestedName: string; content: { bytes: Uint8Array; mediaType: string } };
      exports.push({ suggestedName, mediaType: content.mediaType, bytes: content.bytes });
      return {
        ok: true,
        value: {
          descriptor: { ref: 'r1', displayName: suggestedName, size: content.bytes.length, digest: null, modifiedAt: null, kind: 'export' },
          delivery: 'durable',
        },
      };
    },
    listen: async () => () => {},
  };
  return { bridge, exports };
}

export const textOf = (bytes: Uint8Array) => new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes);
