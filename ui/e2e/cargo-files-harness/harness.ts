// Test page for cargo-files.e2e.mjs (Chromium) and the real host's suite:
// a file picked in the page's own file input is read into cargo rows, and
// the answer (or the refusal) is left in #result for the test to read.
import { importCargoTable, FileRefusal, type CargoRowSeed } from '../../src/workspace';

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

const input = document.getElementById('table') as HTMLInputElement;
const result = document.getElementById('result')!;

input.addEventListener('change', () => {
  const file = input.files?.[0];
  if (file === undefined) return;
  result.dataset.state = 'reading';
  importCargoTable(file, seed).then(
    (rows) => {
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
