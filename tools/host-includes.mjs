#!/usr/bin/env node
// Lists which host area includes which (an area is a folder under
// native/src/, plus native/platform/) and fails when the includes form a
// cycle, naming one include of each step so the cycle can be cut.
// Usage: node tools/host-includes.mjs [native-dir]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const native = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '..', 'native'));
const src = join(native, 'src');

function sourcesUnder(dir) {
  const found = [];
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) found.push(...sourcesUnder(path));
    else if (/\.(hpp|cpp|h|cc)$/.test(name)) found.push(path);
  }
  return found;
}

const areas = readdirSync(src).filter((name) => statSync(join(src, name)).isDirectory());
const files = areas.flatMap((area) => sourcesUnder(join(src, area)).map((path) => ({ area, path })));
files.push(...sourcesUnder(join(native, 'platform')).map((path) => ({ area: 'platform', path })));
const known = new Set([...areas, 'platform']);

// edges: from → to → first include seen ("file: line")
const edges = new Map([...known].map((a) => [a, new Map()]));
for (const { area, path } of files) {
  readFileSync(path, 'utf8')
    .split('\n')
    .forEach((line, index) => {
      const included = /^\s*#\s*include\s+"([^"/]+)\//.exec(line)?.[1];
      if (!included || included === area || !known.has(included)) return;
      const targets = edges.get(area);
      if (!targets.has(included)) targets.set(included, `${relative(native, path)}:${index + 1}`);
    });
}

for (const [from, targets] of edges) {
  if (targets.size > 0) console.log(`${from} -> ${[...targets.keys()].sort().join(' ')}`);
}

// Tarjan's strongly connected components: every component of more than one
// area holds a cycle.
let counter = 0;
const index = new Map();
const low = new Map();
const stack = [];
const onStack = new Set();
const components = [];
function connect(area) {
  index.set(area, counter);
  low.set(area, counter);
  counter += 1;
  stack.push(area);
  onStack.add(area);
  for (const next of edges.get(area).keys()) {
    if (!index.has(next)) {
      connect(next);
      low.set(area, Math.min(low.get(area), low.get(next)));
    } else if (onStack.has(next)) {
      low.set(area, Math.min(low.get(area), index.get(next)));
    }
  }
  if (low.get(area) === index.get(area)) {
    const component = [];
    let member;
    do {
      member = stack.pop();
      onStack.delete(member);
      component.push(member);
    } while (member !== area);
    if (component.length > 1) components.push(component);
  }
}
for (const area of [...known].sort()) if (!index.has(area)) connect(area);

// One cycle through the component's first area, by breadth-first search.
function cycleThrough(component) {
  const inside = new Set(component);
  const start = [...component].sort()[0];
  const previous = new Map([[start, null]]);
  const queue = [start];
  while (queue.length > 0) {
    const area = queue.shift();
    for (const next of edges.get(area).keys()) {
      if (!inside.has(next)) continue;
      if (next === start) {
        const path = [area];
        while (previous.get(path[0]) !== null) path.unshift(previous.get(path[0]));
        return [...path, start];
      }
      if (!previous.has(next)) {
        previous.set(next, area);
        queue.push(next);
      }
    }
  }
  return [start];
}

if (components.length === 0) {
  console.log('no include cycle between host areas');
} else {
  for (const component of components) {
    const cycle = cycleThrough(component);
    console.error(`include cycle: ${cycle.join(' -> ')}`);
    for (let i = 0; i + 1 < cycle.length; i += 1) {
      console.error(`  ${cycle[i]} -> ${cycle[i + 1]}: ${edges.get(cycle[i]).get(cycle[i + 1])}`);
    }
  }
  process.exit(1);
}
