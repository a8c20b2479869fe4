// Test page for workspace-codec.e2e.mjs, embedded in the real host in place
// of the product page: the interface's workspace codec over the page's own
// Web Crypto (WebKitGTK's), with the real engine for the snapshot checks.
import '../../src/shell/host/schema-mode';
import { loadPlanningEngine } from '../../src/engine';
import { translate } from '../../src/i18n';
import { decodeWorkspaceFile, encodeWorkspaceFile, normalizeWorkspaceSnapshot, type WorkspaceCodecContext } from '../../src/workspace';
import { deriveWorkspaceKey } from '../../src/workspace/codec';

interface CodecApi {
  /** The decoded snapshot as compact JSON text, with the file's flags; or the refusal's message. */
  decode(text: string, password: string): Promise<{ snapshot: string; encrypted: boolean; includesSecrets: boolean } | { refused: string }>;
  encode(snapshot: string, password: string, includeSecrets: boolean): Promise<string>;
  /** Milliseconds of one key derivation at the file's iteration count. */
  deriveMillis(password: string): Promise<number>;
}

const root = document.getElementById('root')!;

async function main(): Promise<void> {
  try {
    const { engine } = await loadPlanningEngine((key, params) => translate(key, params));
    const context: WorkspaceCodecContext = { checks: engine };
    const api: CodecApi = {
      async decode(text, password) {
        try {
          const decoded = await decodeWorkspaceFile(text, password, context);
          return { ...decoded, snapshot: JSON.stringify(decoded.snapshot) };
        } catch (error) {
          return { refused: error instanceof Error ? error.message : String(error) };
        }
      },
      encode: (snapshot, password, includeSecrets) =>
        encodeWorkspaceFile(normalizeWorkspaceSnapshot(JSON.parse(snapshot), engine), { password, includeSecrets }, context),
      async deriveMillis(password) {
        const salt = crypto.getRandomValues(new Uint8Array(16));
        const started = performance.now();
        await deriveWorkspaceKey(crypto.subtle, password, salt);
        return performance.now() - started;
      },
    };
    (window as unknown as { __codec: CodecApi }).__codec = api;
    root.dataset.state = 'ready';
  } catch (error) {
    root.dataset.state = 'failed';
    root.textContent = String(error);
  }
}
void main();
