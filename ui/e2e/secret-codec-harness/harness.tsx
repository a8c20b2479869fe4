// Test page for secret-codec.e2e.mjs: the desktop codec port over the page's
// bridge (a scripted host in the test), with the shell's imported-key
// question on screen, as the shell builds them.
import '../../src/shell/host/schema-mode';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { getNativePorts, installDesktopPlatform } from '../../src/shell/host/platform';
import { loadPlanningEngine } from '../../src/engine';
import { setLocale, translate } from '../../src/i18n';
import { ImportedKeyDialog, requestImportedKeyChoice, useImportedKeyChooser } from '../../src/shell/imported-key';
import { createDesktopWorkspaceCodec } from '../../src/workspace';
import '../../src/styles/main.css';

interface Opened {
  includesSecrets?: boolean;
  apiKey?: string;
  stageId?: string | null;
  decision?: string | null;
  refused?: string;
}

function Question() {
  const key = useImportedKeyChooser(true);
  return key.pending ? <ImportedKeyDialog storeState="available" fileName={key.pending.fileName} busy={false} onChoose={key.choose} /> : null;
}

const root = document.getElementById('root') as HTMLElement;

async function main(): Promise<void> {
  await installDesktopPlatform();
  const ports = getNativePorts();
  if (!ports) throw new Error('no native ports');
  await setLocale('en', false);
  const { engine } = await loadPlanningEngine((key, params) => translate(key, params));
  const codec = createDesktopWorkspaceCodec(ports.bridge, {
    chooseKey: (request) => requestImportedKeyChoice(request),
    readCredentialStatus: async () => null,
    checks: async () => engine,
  });
  const opened: Opened[] = [];
  (window as unknown as { __secretCodec: unknown }).__secretCodec = {
    opened,
    open(text: string, password: string) {
      codec.decode(text, password).then(
        (decoded) =>
          opened.push({
            includesSecrets: decoded.includesSecrets,
            apiKey: decoded.snapshot.personalAI.settings.apiKey,
            stageId: decoded.stagedCredential?.stageId ?? null,
            decision: decoded.stagedCredential?.decision ?? null,
          }),
        (error: unknown) => opened.push({ refused: error instanceof Error ? `${error.name}: ${error.message}` : String(error) }),
      );
    },
  };
  createRoot(root).render(
    <StrictMode>
      <Question />
    </StrictMode>,
  );
  root.dataset.state = 'ready';
}

main().catch((error: unknown) => {
  root.dataset.state = 'failed';
  root.textContent = String(error);
});
