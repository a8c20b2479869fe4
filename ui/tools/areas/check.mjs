#!/usr/bin/env node
// The area check: a folder under src/ is an area, and other code reaches it
// only through a folder with an index.ts (the area's own, or one of its
// nested areas'), never by naming one of its files. It also lists the
// area-to-area imports and fails on a cycle among them. Test code is free to
// reach into the area it tests. Exits 1 on any fault, listing each.
// Usage: node ui/tools/areas/check.mjs [<src dir>]
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const uiRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const ts = createRequire(import.meta.url)(path.join(uiRoot, 'node_modules/typescript'));
const src = path.resolve(process.argv[2] ?? path.join(uiRoot, 'src'));

// Data the host's build reads from this very path: it stays where the host
// looks, and reading it ties no area to the one whose folder holds it.
const SHARED_DATA = new Set(['shell/external-hosts.json']);

const CODE = /\.(ts|tsx|mts|mjs|js)$/;
const TEST_CODE = /\.(test|bench|fixture)\.[a-z]+$|\.d\.ts$/;

function sourceFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const file = path.join(dir, name);
    if (statSync(file).isDirectory()) return name === 'generated' ? [] : sourceFiles(file);
    return CODE.test(name) && !TEST_CODE.test(name) ? [file] : [];
  });
}

/** Path below src/ as segments, e.g. ['scene', 'walk', 'input.ts']. */
const segments = (file) => path.relative(src, file).split(path.sep);
const areaOf = (file) => {
  const parts = segments(file);
  return parts.length > 1 && parts[0] !== '..' ? parts[0] : null;
};

/** True when `target` names a door: a folder holding an index.ts, or that index itself. */
function isDoor(target) {
  const folder = /[/\\]index(\.tsx?)?$/.test(target) ? path.dirname(target) : target;
  return existsSync(path.join(folder, 'index.ts'));
}

// Areas are the folders of src/ with an index.ts; others (styles) hold no code to guard.
const areas = new Set(readdirSync(src).filter((name) => existsSync(path.join(src, name, 'index.ts'))));

const faults = [];
const edges = new Map();
for (const file of sourceFiles(src)) {
  const from = areaOf(file);
  const text = readFileSync(file, 'utf8');
  for (const { fileName: spec } of ts.preProcessFile(text, true, true).importedFiles) {
    if (!spec.startsWith('.')) continue;
    const target = path.resolve(path.dirname(file), spec.replace(/\?.*$/, ''));
    const to = segments(target)[0];
    if (!areas.has(to) || to === from) continue;
    if (SHARED_DATA.has(segments(target).join('/'))) continue;
    if (!isDoor(target)) {
      faults.push(
        `${path.relative(src, file)}: '${spec}' reaches past the door of area ${to}; import from '${path.relative(path.dirname(file), path.join(src, to)).replaceAll(path.sep, '/')}'`,
      );
    }
    if (from !== null) {
      if (!edges.has(from)) edges.set(from, new Set());
      edges.get(from).add(to);
    }
  }
}

// A cycle among areas: depth-first search, reporting each cycle once by its smallest area.
const seen = new Set();
for (const start of [...edges.keys()].sort()) {
  const walk = (area, trail) => {
    for (const next of [...(edges.get(area) ?? [])].sort()) {
      if (next === start) {
        const cycle = [...trail, start].join(' → ');
        const key = [...trail].sort().join(',');
        if (!seen.has(key) && trail.every((a) => a >= start)) {
          seen.add(key);
          faults.push(`area cycle: ${cycle}`);
        }
      } else if (!trail.includes(next) && next > start) {
        walk(next, [...trail, next]);
      }
    }
  };
  walk(start, [start]);
}

if (faults.length > 0) {
  for (const fault of faults) console.error(fault);
  console.error(`areas: ${faults.length} fault(s)`);
  process.exit(1);
}
const listed = [...edges].sort().map(([from, to]) => `${from} → ${[...to].sort().join(', ')}`);
console.log(`areas: every import between areas goes through an index.ts, no cycles\n  ${listed.join('\n  ')}`);
