// The area check against small trees written for each case: what it must
// refuse and what it must let through.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';

const check = path.join(path.dirname(fileURLToPath(import.meta.url)), 'check.mjs');

/** Writes `files` (path below src/ → text) and runs the check on them. */
function run(files) {
  const src = mkdtempSync(path.join(tmpdir(), 'areas-'));
  try {
    for (const [name, text] of Object.entries(files)) {
      mkdirSync(path.dirname(path.join(src, name)), { recursive: true });
      writeFileSync(path.join(src, name), text);
    }
    const result = spawnSync(process.execPath, [check, src], { encoding: 'utf8' });
    return { status: result.status, output: result.stdout + result.stderr };
  } finally {
    rmSync(src, { recursive: true, force: true });
  }
}

// Two areas, one with two nested areas; each case adds the imports it shows.
const base = {
  'a/index.ts': "export { one } from './one';\n",
  'a/one.ts': 'export const one = 1;\n',
  'b/index.ts': "export { two } from './two';\n",
  'b/two.ts': 'export const two = 2;\n',
  'b/x/index.ts': "export { x } from './x';\n",
  'b/x/x.ts': 'export const x = 1;\n',
  'b/y/index.ts': "export { y } from './y';\n",
  'b/y/y.ts': 'export const y = 1;\n',
};

const cases = [
  { name: 'imports through doors pass', files: { 'b/y/y.ts': "import { x } from '../x';\nimport { one } from '../../a';\nexport const y = x + one;\n" }, faults: [] },
  { name: 'a file of another area is refused', files: { 'b/two.ts': "import { one } from '../a/one';\nexport const two = one;\n" }, faults: ["reaches past the door of area a; import from '../a'"] },
  { name: 'a file of a sibling nested area is refused', files: { 'b/y/y.ts': "import { x } from '../x/x';\nexport const y = x;\n" }, faults: ["reaches past the door of nested area b/x; import from '../x'"] },
  { name: "the area's own code is held to its nested doors", files: { 'b/two.ts': "import { x } from './x/x';\nexport const two = x;\n" }, faults: ["reaches past the door of nested area b/x; import from './x'"] },
  { name: 'a stylesheet of another nested area is refused', files: { 'b/y/y.ts': "import '../x/x.css';\nexport const y = 1;\n", 'b/x/x.css': '' }, faults: ['reaches past the door of nested area b/x'] },
  {
    name: 'a cycle between nested areas, through their doors, is refused',
    files: { 'b/x/x.ts': "import { y } from '../y';\nexport const x = y;\n", 'b/y/y.ts': "import type { x } from '../x';\nexport const y = 1;\n" },
    faults: ['nested area cycle: b/x → b/y → b/x'],
  },
  {
    name: 'a cycle between areas, through their doors, is refused',
    files: { 'a/one.ts': "import { two } from '../b';\nexport const one = two;\n", 'b/two.ts': "import { one } from '../a';\nexport const two = one;\n" },
    faults: ['area cycle: a → b → a'],
  },
];

for (const { name, files, faults } of cases) {
  test(name, () => {
    const { status, output } = run({ ...base, ...files });
    assert.equal(status, faults.length === 0 ? 0 : 1, output);
    for (const fault of faults) assert.ok(output.includes(fault), `expected "${fault}" in:\n${output}`);
  });
}

test("the page's storage is named only in its own area", () => {
  const storage = { 'browser-storage/index.ts': 'export const page = () => localStorage;\n' };
  const reached = run({ ...base, ...storage, 'a/one.ts': "// localStorage is not read here\nexport const one = 'sessionStorage'.length;\n" });
  assert.equal(reached.status, 0, reached.output);
  const named = run({ ...base, ...storage, 'a/one.ts': 'export const one = window.sessionStorage.length;\n' });
  assert.equal(named.status, 1, named.output);
  assert.ok(named.output.includes("a/one.ts: names sessionStorage; reach the page's storage through the browser-storage area"), named.output);
});

for (const area of ['planner', 'shell']) {
  test(`every folder of the ${area} needs a door`, () => {
    const { status, output } = run({ ...base, [`${area}/index.ts`]: '', [`${area}/loose/a.ts`]: 'export const a = 1;\n' });
    assert.equal(status, 1, output);
    assert.ok(output.includes(`${area}/loose: a folder of ${area} without an index.ts`), output);
  });
}
