// Test page for the import dialog and its review: the real dialog, matching,
// preview and approval, with the model service, the document reader and the
// planner's apply scripted by the page:
//   window.__import: the project and catalogue shown (replaceable), the model
//   list, the sends waiting for an answer, the applies asked, the key status
//   and the workspace revision.
import '../../src/shell/host/schema-mode';
import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import type { CredentialStatus } from '../../src/bridge';
import type { CargoItem, Project } from '../../src/engine';
import { importModelOf, textDocument, verifyImportReply, type CatalogState, type ImportDraft, type ImportPreview } from '../../src/ai/import';
import { DocumentImportDialog, type DocumentImportPorts } from '../../src/ai/import/dialog';
import '../../src/styles/main.css';

const box = (id: string, name: string, extra: Partial<CargoItem> = {}): CargoItem => ({
  id,
  name,
  length: 80,
  width: 120,
  height: 100,
  quantity: 1,
  weight: 250,
  shape: 'box',
  color: '#79aaa3',
  upright: true,
  stackable: true,
  floorOnly: false,
  note: '',
  ...extra,
});

const project: Project = {
  id: 'import',
  name: 'Import project',
  reference: '',
  origin: '',
  destination: '',
  updatedAt: '2026-01-01T00:00:00.000Z',
  cargo: [box('old', 'Old row', { length: 50, width: 50, height: 50 })],
  equipment: { preset: 'custom', name: 'Van', length: 400, width: 200, height: 200, doorWidth: 200, doorHeight: 200, payload: 3000, count: 1, gap: 0 },
  strategy: 'compact',
};

const sku = (value: string) => ({ productId: '', codes: [{ scheme: 'sku' as const, value }] });
const catalog: CatalogState = {
  catalog: [
    box('c-pump', 'Pump unit'),
    box('c-crate', 'Crate', { length: 60, width: 40, height: 40, weight: 10, stackable: false }),
    box('c-drum-a', 'Drum', { shape: 'cylinder', length: 60, width: 60, height: 90, weight: 30 }),
    box('c-drum-b', 'Drum', { shape: 'cylinder', length: 60, width: 60, height: 90, weight: 30 }),
  ],
  identity: {
    'c-pump': { ...sku('PU-1'), productId: 'c-pump' },
    'c-crate': { ...sku('CR-1'), productId: 'c-crate' },
    'c-drum-a': { ...sku('DR-1'), productId: 'drum' },
    'c-drum-b': { ...sku('DR-1'), productId: 'drum' },
  },
};

interface Send {
  readonly body: Record<string, unknown>;
  readonly answer: (reply: unknown, cost: number | null) => void;
}

interface ImportHooks {
  models: unknown[];
  sends: Send[];
  aborted: number;
  applies: { rows: number; codes: unknown[]; replace: boolean }[];
  setCatalog(next: CatalogState): void;
  addCatalogEntry(): void;
  setProject(next: Project): void;
  editProjectName(name: string): void;
  setKey(configured: boolean): void;
  nextWorkspace(): void;
  catalog(): CatalogState;
}

declare global {
  interface Window {
    __import?: ImportHooks;
  }
}

const status = (configured: boolean): CredentialStatus => ({
  provider: 'openrouter',
  configured,
  storage: configured ? 'session' : 'none',
  label: configured ? 'sk-or-v1-…WXYZ' : null,
  updatedAt: configured ? '2026-01-01T00:00:00Z' : null,
  vault: { backend: 'secret-service', state: 'available', persistent: true, detail: null },
});

function keyPort() {
  const listeners = new Set<(value: CredentialStatus | null) => void>();
  const port = {
    current: status(true) as CredentialStatus | null,
    subscribe(listener: (value: CredentialStatus | null) => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(configured: boolean) {
      port.current = status(configured);
      for (const listener of listeners) listener(port.current);
    },
  };
  return port;
}
const key = keyPort();

// The model list is read when the dialog opens, before the page's own effects run.
const hooks = {
  models: [
    {
      id: 'fake/model-a',
      name: 'Model A',
      context_length: 200_000,
      supported_parameters: ['structured_outputs', 'temperature'],
      architecture: { input_modalities: ['text'], output_modalities: ['text'] },
      pricing: { prompt: '0.000001', completion: '0.000002', request: '0' },
    },
  ],
  sends: [],
  aborted: 0,
  applies: [],
} as unknown as ImportHooks;
window.__import = hooks;

function Harness() {
  const [current, setCurrent] = useState(project);
  const [state, setState] = useState(catalog);
  const [revision, setRevision] = useState(0);
  const [open, setOpen] = useState(true);
  const [ports] = useState<DocumentImportPorts>(() => ({
    key,
    checks: { validateProject: () => [], cargoPalette: () => ['#111111', '#222222'] },
    listImportModels: async () => (window.__import?.models ?? []).map(importModelOf).filter((model) => model !== null),
    extractDocument: async (file) => ({ ...textDocument(await file.text()), name: file.name, kind: 'text' }),
    sendImport: (request, _key, signal) =>
      new Promise((resolve, reject) => {
        const hooks = window.__import!;
        const send: Send = {
          body: request.body,
          answer: (reply, cost) => {
            try {
              resolve({ extraction: verifyImportReply(reply, request.document.pages), cost });
            } catch (error) {
              reject(error);
            }
          },
        };
        hooks.sends.push(send);
        signal.addEventListener('abort', () => {
          hooks.aborted += 1;
          hooks.sends = hooks.sends.filter((waiting) => waiting !== send);
          reject(new DOMException('aborted', 'AbortError'));
        });
      }),
  }));
  useEffect(() => {
    let latestCatalog = state;
    Object.assign(hooks, {
      setCatalog: (next: CatalogState) => {
        latestCatalog = next;
        setState(next);
      },
      addCatalogEntry: () => {
        latestCatalog = { ...latestCatalog, catalog: [...latestCatalog.catalog, box(`c-other-${latestCatalog.catalog.length}`, 'Saved in another window')] };
        setState(latestCatalog);
      },
      setProject: setCurrent,
      editProjectName: (name: string) => setCurrent((before) => ({ ...before, name })),
      setKey: (configured: boolean) => key.set(configured),
      nextWorkspace: () => setRevision((value) => value + 1),
      catalog: () => latestCatalog,
    });
    // Known only once the hooks are bound: the suite waits for this mark.
    document.body.dataset.ready = 'true';
  }, []);
  const onApply = async (preview: ImportPreview, draft: ImportDraft) => {
    window.__import!.applies.push({ rows: preview.totals.rows, codes: draft.items.map((item) => item.codes), replace: preview.replace });
    setOpen(false);
    return true;
  };
  if (!open) return <p data-testid="closed">closed</p>;
  return (
    <DocumentImportDialog
      project={current}
      settings={{ apiKey: '', modelId: 'fake/model-a', maxOutputTokens: 2048, maxCostUsd: 0.05 }}
      catalog={state}
      disabled={false}
      canApply={() => true}
      onApply={onApply}
      onClose={() => setOpen(false)}
      onConfigurePersonal={() => {}}
      workspaceRevision={revision}
      ports={ports}
    />
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Harness />
  </StrictMode>,
);
