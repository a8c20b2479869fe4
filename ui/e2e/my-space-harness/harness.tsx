// Test page for my-space-panel.e2e.mjs: the workspace file panel over a
// scripted session whose state the test sets (`window.__setSession`) and
// whose calls it reads (`window.__calls`).
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { WorkspaceFilePanel, type WorkspaceSession } from '../../src/workspace';
import { BOUND_FILE_STATE } from '../../src/workspace/ready-session.fixture';
import '../../src/styles/main.css';

type Fields = Partial<Omit<WorkspaceSession, `${string}(${string}`>>;

declare global {
  interface Window {
    __calls: unknown[][];
    __setSession: (fields: Fields) => void;
  }
}
window.__calls = [];
const record =
  (name: string, result: unknown = { status: 'cancelled' }) =>
  (...args: unknown[]) => {
    window.__calls.push([name, ...args]);
    return Promise.resolve(result);
  };

const base: Fields = BOUND_FILE_STATE;

function Page() {
  const [fields, setFields] = useState<Fields>(base);
  window.__setSession = (next) => setFields((current) => ({ ...current, ...next }));
  const session = {
    ...fields,
    setDialog: (dialog: WorkspaceSession['dialog']) => setFields((current) => ({ ...current, dialog })),
    setFileName: (fileName: string) => setFields((current) => ({ ...current, fileName })),
    canEdit: () => true,
    guard: () => true,
    commitWorkspace: record('commitWorkspace', undefined),
    getSnapshot: () => {
      throw new Error('not on this page');
    },
    restoreSnapshot: record('restoreSnapshot', undefined),
    open: record('open'),
    openDescriptor: record('openDescriptor'),
    receiveFile: record('receiveFile'),
    unlock: record('unlock'),
    requestSave: (saveAs: boolean) => void record('requestSave')(saveAs),
    save: record('save'),
    saveForLeave: record('saveForLeave'),
    lock: record('lock', undefined),
    startFresh: record('startFresh'),
    exportOriginalRecovery: record('exportOriginalRecovery'),
    downloadOriginalRecovery: record('downloadOriginalRecovery'),
    close: () => void record('close')(),
    show: () => void record('show')(),
  } as WorkspaceSession;
  return <WorkspaceFilePanel session={session} projectCount={2} catalogCount={3} keyConfigured platform="linux" reload={() => window.__calls.push(['reload'])} />;
}

createRoot(document.getElementById('root')!).render(<Page />);
