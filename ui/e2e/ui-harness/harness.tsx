// Test page for ui-context.e2e.mjs: the shared dialog and the number field,
// with their state written into the page for the test to read.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { Modal, useMenuBridge, type MenuContext } from '../../src/shell';
import { MetricInput } from '../../src/units';

function DialogCheck() {
  const [open, setOpen] = useState(false);
  const [opener, setOpener] = useState(true);
  const [closes, setCloses] = useState(0);
  return (
    <section>
      {opener && (
        <button type="button" data-testid="opener" onClick={() => setOpen(true)}>
          Open
        </button>
      )}
      <button type="button" data-testid="other">Other</button>
      <output data-testid="closes">{closes}</output>
      {open && (
        <Modal
          title="Check dialog"
          onClose={() => {
            setCloses((n) => n + 1);
            setOpen(false);
          }}
        >
          <p>Body</p>
          <button type="button" data-testid="drop-opener" onClick={() => setOpener(false)}>
            Remove the opener
          </button>
          <button type="button" data-testid="inside">Inside</button>
        </Modal>
      )}
    </section>
  );
}

function FieldCheck() {
  const [value, setValue] = useState<number | null>(1360);
  const [metric, setMetric] = useState<number | null>(12);
  return (
    <section>
      <MetricInput data-testid="imperial" quantity="length" unitSystem="imperial" max={1360} value={value} onChange={setValue} />
      <output data-testid="imperial-value">{String(value)}</output>
      <MetricInput data-testid="metric" quantity="length" unitSystem="metric" value={metric} onChange={setMetric} />
      <output data-testid="metric-value">{String(metric)}</output>
    </section>
  );
}

const idle: MenuContext = {
  ready: true, busy: false, locked: false, hasPlan: false, canUndo: false, canRedo: false,
  exporting: false, cloudEnabled: false, hasCloudSession: false,
};

function MenuCheck() {
  const [hasPlan, setHasPlan] = useState(false);
  const [, setRenders] = useState(0);
  const [runs, setRuns] = useState<string[]>([]);
  const [published, setPublished] = useState<string[]>([]);
  const run = (id: string) => () => setRuns((list) => [...list, id]);
  const { dispatch } = useMenuBridge(
    'linux',
    ['new', 'open', 'exportPdf', 'settings', 'help'],
    { ...idle, hasPlan },
    { exportPdf: run('exportPdf'), help: run('help'), save: run('save') },
    (states) => setPublished((list) => [...list, states.exportPdf ? 'export-on' : 'export-off']),
  );
  return (
    <section>
      <button type="button" data-testid="toggle-plan" onClick={() => setHasPlan((v) => !v)}>Plan</button>
      <button type="button" data-testid="rerender" onClick={() => setRenders((n) => n + 1)}>Render</button>
      <button type="button" data-testid="native-export" onClick={() => dispatch('exportPdf')}>Native export</button>
      <output data-testid="runs">{runs.join(' ')}</output>
      <output data-testid="published">{published.join(' ')}</output>
    </section>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <DialogCheck />
    <FieldCheck />
    <MenuCheck />
  </StrictMode>,
);
