// Test page for the planner's own pages: the real start-up (handshake with
// the scripted host, host ports, language) renders the app over a small
// fixture workspace. Later features lay their content into the planner page
// here and test it. The store is reachable as `window.__planner` so a test
// can open dialogs and pages the way the features will. The address picks
// the start: `?newcomer` as a new installation (no experience chosen),
// `?experience=simple|full` a preference; a suite gives a stored workspace
// through the scripted host's recovery store.
import { useState } from 'react';
import { bootApp, type ShellPorts, Modal } from '../../src/shell';
import { desktopRoot } from '../../src/desktop-root';
import type { LoadedEngine, Project } from '../../src/engine';
import { App } from '../../src/app';
import { type ModalComponentProps, type ModalRegistry, type PlannerPageSlots } from '../../src/planner';
import type { PlannerStore } from '../../src/planner/state';
import type { Workspace } from '../../src/workspace';
import '../../src/styles/main.css';

const body = { preset: 'custom', name: 'Van', length: 400, width: 200, height: 200, doorWidth: 200, doorHeight: 200, payload: 3000, count: 2, gap: 0 };
const project: { -readonly [K in keyof Project]: Project[K] } = {
  id: 'harness',
  name: 'Harness project',
  reference: '',
  origin: '',
  destination: '',
  updatedAt: '2026-01-01T00:00:00.000Z',
  cargo: [
    { id: 'crate', name: 'Crate', length: 100, width: 80, height: 60, quantity: 4, weight: 50, shape: 'box', color: '#79aaa3', upright: true, stackable: true, floorOnly: false, note: '' },
  ],
  equipment: body,
  strategy: 'compact',
};
// `?cargo=mixed` adds heavy crates, for which the improvement search finds a candidate.
if (new URLSearchParams(location.search).get('cargo') === 'mixed') {
  project.cargo = [
    ...project.cargo,
    { id: 'heavy', name: 'Heavy crate', length: 100, width: 80, height: 60, quantity: 6, weight: 200, shape: 'box', color: '#b07a5a', upright: true, stackable: true, floorOnly: false, note: '' },
  ];
}
const workspace: Workspace = { version: 1, projects: [project], activeId: project.id, catalog: [], plans: Object.create(null) };

// Two dialogs of the root's kinds, so the one-at-a-time rule can be seen.
function TestDialog({ modal, onClose }: ModalComponentProps) {
  return (
    <Modal title={`Dialog ${modal.type}`} onClose={onClose}>
      <p data-testid="test-dialog">{modal.type}</p>
    </Modal>
  );
}
const dialogs: ModalRegistry = { share: TestDialog, templates: TestDialog };

// Inputs a feature will place there: a field that owns its keys, and a button that counts clicks.
function Probe() {
  const [clicks, setClicks] = useState(0);
  return (
    <div className="harness-probe">
      <input data-testid="probe-field" aria-label="probe" defaultValue="abc" />
      <button type="button" data-testid="probe-button" data-clicks={clicks} onClick={() => setClicks((n) => n + 1)}>
        probe
      </button>
    </div>
  );
}
const slots: PlannerPageSlots = { toolbar: <Probe /> };

declare global {
  interface Window {
    __planner?: PlannerStore;
  }
}
const expose = (store: PlannerStore) => {
  window.__planner = store;
};

const query = new URLSearchParams(location.search);
const chosen = query.get('experience');
const initialExperience = query.has('newcomer') ? null : chosen === 'simple' || chosen === 'full' ? chosen : undefined;

function HarnessRoot({ shell, engine }: { shell: ShellPorts; engine: Promise<LoadedEngine> }) {
  return (
    <App
      shell={shell}
      engine={engine}
      initialWorkspace={workspace}
      initialExperience={initialExperience}
      dialogs={dialogs}
      slots={slots}
      onStore={expose}
    />
  );
}

// The same codec and cloud ports as the product's start-up.
void bootApp({ ...desktopRoot, Root: HarnessRoot });
