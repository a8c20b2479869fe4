// Test page for cargo-files.e2e.mjs (Chromium) and the real host's suite:
// a file picked in the page's own file input is read into cargo rows, and
// the answer (or the refusal) is left in #result for the test to read; the
// rows read last are exported as CSV through the host, keeping the bytes
// the page sent.
import { loadBridgeTransport, type DesktopBridge } from '../../src/bridge';
import type { CargoItem } from '../../src/engine';
import { exportCargoCsv, importCargoTable, FileRefusal, type CargoRowSeed } from '../../src/workspace';

// Rows as the engine would start them, without loading it: the page checks
// the reading of files, not the engine's seeds.
const seed: CargoRowSeed = {
  newCargoItem: (position) => ({
    id: `row-${position + 1}`,
    name: '',
    length: 0,
    width: 0,
    height: 0,
    quantity: 1,
    weight: null,
    shape: 'box',
    color: '#000000',
    upright: true,
    stackable: true,
    floorOnly: false,
    note: '',
  }),
};

let lastRows: CargoItem[] = [];
const input = document.getElementById('table') as HTMLInputElement;
const result = document.getElementById('result')!;

input.addEventListener('change', () => {
  const file = input.files?.[0];
  if (file === undefined) return;
  result.dataset.state = 'reading';
  importCargoTable(file, seed).then(
    (rows) => {
      lastRows = rows;
      result.textContent = JSON.stringify(rows);
      result.dataset.state = 'rows';
    },
    (error: unknown) => {
      result.textContent = error instanceof FileRefusal ? error.message : `unexpected: ${String(error)}`;
      result.dataset.state = 'refused';
    },
  );
  // The same file may be picked again.
  input.value = '';
});

/** The scripts the page has loaded so far, by their file names. */
(window as unknown as { loadedScripts: () => string[] }).loadedScripts = () =>
  performance
    .getEntriesByType('resource')
    .map((entry) => entry.name.split('/').pop() ?? '')
    .filter((name) => name.endsWith('.js'));

const toBase64 = (bytes: Uint8Array) => {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 8192) binary += String.fromCharCode(...bytes.subarray(i, i + 8192));
  return btoa(binary);
};

/** Exports the rows read last through the host's file_export; answers its result and the bytes sent. */
(window as unknown as { exportRows: () => Promise<unknown> }).exportRows = async () => {
  const host = (await loadBridgeTransport()).createDesktopBridge();
  let sent: Uint8Array | null = null;
  const bridge: DesktopBridge = {
    invoke(command, args) {
      if (command === 'file_export') sent = (args as { content: { bytes: Uint8Array } }).content.bytes;
      return host.invoke(command, args);
    },
    listen: (event, handler) => host.listen(event, handler),
  };
  const outcome = await exportCargoCsv(lastRows, bridge);
  return { outcome, bytes: sent === null ? null : toBase64(sent) };
};
