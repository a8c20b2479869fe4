// Test page for close-guard.e2e.mjs, embedded in the real host in place of
// the product page: the shell's close guard over a workspace whose unsaved
// flag and save the test sets. It shakes hands as the product does, so the
// host's close gate is armed, and records every answer sent to the host.
// It also holds the imported-key question, asked when the test says so.
import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { getNativePorts, installDesktopPlatform } from '../../src/shell/host/platform';
import type { FileActionOutcome } from '../../src/shell/host/outcomes';
import type { DesktopBridge } from '../../src/bridge/bridge';
import { CloseGuardDialog, guardDecision, guardReasonOfClose, listenForHostClose, useCloseGuard } from '../../src/shell/close-guard';
import { ImportedKeyDialog, requestImportedKeyChoice, useImportedKeyChooser } from '../../src/shell/imported-key';
import '../../src/styles/main.css';

interface HarnessApi {
  answers: string[];
  /** Sends the answers held so far on to the host. */
  release(): void;
  saves: number;
  setDirty(dirty: boolean): void;
  finishSave(outcome: FileActionOutcome): void;
  /** Asks the imported-key question; its answer lands in `keyChoices`. */
  askKey(): void;
  keyChoices: string[];
}

const pendingSaves: ((outcome: FileActionOutcome) => void)[] = [];
const releases: (() => void)[] = [];
const api: HarnessApi = {
  answers: [],
  release: () => releases.splice(0).forEach((release) => release()),
  saves: 0,
  setDirty: () => {},
  finishSave: (outcome) => pendingSaves.shift()?.(outcome),
  askKey: () => void requestImportedKeyChoice({ fileName: 'plan.quillabrandt' }).then((choice) => api.keyChoices.push(String(choice))),
  keyChoices: [],
};
(window as unknown as { __closeGuard: HarnessApi }).__closeGuard = api;

function recording(bridge: DesktopBridge): DesktopBridge {
  return {
    async invoke(command, input) {
      if (command === 'host_respond_close') {
        api.answers.push(JSON.stringify(input));
        // The window may close as soon as the host has the answer: it goes out once the test has read it.
        await new Promise<void>((resolve) => releases.push(resolve));
      }
      return bridge.invoke(command, input);
    },
    listen: (event, handler) => bridge.listen(event, handler),
  };
}

const saveForLeave = () =>
  new Promise<FileActionOutcome>((resolve) => {
    api.saves += 1;
    pendingSaves.push(resolve);
  });

// The guard as a workspace session holds it: one listener, each request answered through the question.
function GuardedClose({ bridge, dirty }: { bridge: DesktopBridge; dirty: boolean }) {
  const guard = useCloseGuard(dirty, saveForLeave);
  const { confirm } = guard;
  useEffect(
    () => listenForHostClose(bridge, { decide: async (request) => guardDecision(await confirm(guardReasonOfClose(request.reason))) }),
    [bridge, confirm],
  );
  return <CloseGuardDialog state={guard.state} fileName="plan.quillabrandt" onSave={guard.save} onDiscard={guard.discard} onCancel={guard.cancel} />;
}

function Harness({ bridge }: { bridge: DesktopBridge }) {
  const [dirty, setDirty] = useState(false);
  api.setDirty = setDirty;
  const key = useImportedKeyChooser(true);
  return (
    <main data-testid="harness" data-dirty={String(dirty)}>
      <GuardedClose bridge={bridge} dirty={dirty} />
      {key.pending && <ImportedKeyDialog storeState="unavailable" fileName={key.pending.fileName} busy={false} onChoose={key.choose} />}
    </main>
  );
}

installDesktopPlatform().then(
  () => {
    const ports = getNativePorts();
    if (!ports) throw new Error('no native ports');
    createRoot(document.getElementById('root') as HTMLElement).render(
      <StrictMode>
        <Harness bridge={recording(ports.bridge)} />
      </StrictMode>,
    );
  },
  (error: unknown) => {
    document.body.dataset.failed = String(error);
  },
);
