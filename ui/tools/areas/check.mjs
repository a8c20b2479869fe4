#!/usr/bin/env node
// The area check: a folder under src/ is an area, and other code reaches it
// only through a folder with an index.ts (the area's own, or one of its
// nested areas'), never by naming one of its files. Inside an area the same
// holds for its nested areas. It lists the area-to-area imports and fails on
// a cycle among the areas of any one level, and on code outside the
// browser-storage area that names the page's storage globals. Test code is
// free to reach into the area it tests. Exits 1 on any fault, listing each.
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

// The one area that reaches the page's storage; every other hands its answer on.
const STORAGE_AREA = 'browser-storage';
const STORAGE_GLOBALS = new Set(['localStorage', 'sessionStorage']);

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

// Areas are the folders of src/ with an index.ts; others (styles) hold no code
// to guard. Inside an area, a folder with an index.ts is a nested area, held
// to its door the same way by the code of the area around it.
const isArea = (dir) => existsSync(path.join(dir, 'index.ts'));
const areas = new Set(readdirSync(src).filter((name) => isArea(path.join(src, name))));

// Areas whose every sub-folder is a nested area with a door of its own.
const NESTED_EVERYWHERE = new Set(['planner', 'shell']);

/**
 * The innermost level at which `file` and `target` part ways, as the two
 * folders (or files) directly below their common folder: null when they
 * share their folder.
 */
function partingAt(file, target) {
  const a = segments(file);
  const b = segments(target);
  let i = 0;
  while (i < a.length - 1 && i < b.length - 1 && a[i] === b[i]) i += 1;
  return { common: b.slice(0, i), from: a.length - 1 > i ? a[i] : null, to: b[i], deeper: b.length - 1 > i };
}

const faults = [];
/** Edges between the areas of one level, keyed by the folder that holds them ('' for src/). */
const levels = new Map();
const addEdge = (level, from, to) => {
  if (!levels.has(level)) levels.set(level, new Map());
  const edges = levels.get(level);
  if (!edges.has(from)) edges.set(from, new Set());
  edges.get(from).add(to);
};

for (const area of NESTED_EVERYWHERE) {
  const dir = path.join(src, area);
  if (!areas.has(area)) continue;
  for (const name of readdirSync(dir)) {
    const sub = path.join(dir, name);
    if (statSync(sub).isDirectory() && !isArea(sub)) faults.push(`${area}/${name}: a folder of ${area} without an index.ts`);
  }
}

/** The storage globals `text` names in code (comments and strings left out). */
function storageGlobals(text) {
  const scanner = ts.createScanner(ts.ScriptTarget.Latest, true, ts.LanguageVariant.JSX, text);
  const named = new Set();
  for (let token = scanner.scan(); token !== ts.SyntaxKind.EndOfFileToken; token = scanner.scan()) {
    if (token === ts.SyntaxKind.Identifier && STORAGE_GLOBALS.has(scanner.getTokenValue())) named.add(scanner.getTokenValue());
  }
  return [...named];
}

for (const file of sourceFiles(src)) {
  const text = readFileSync(file, 'utf8');
  if (areaOf(file) !== STORAGE_AREA) {
    for (const name of storageGlobals(text)) faults.push(`${path.relative(src, file)}: names ${name}; reach the page's storage through the ${STORAGE_AREA} area`);
  }
  for (const { fileName: spec } of ts.preProcessFile(text, true, true).importedFiles) {
    if (!spec.startsWith('.')) continue;
    const named = path.resolve(path.dirname(file), spec.replace(/\?.*$/, ''));
    if (SHARED_DATA.has(segments(named).join('/'))) continue;
    // A folder named by an import stands for its index.
    const target = existsSync(named) && statSync(named).isDirectory() ? path.join(named, 'index.ts') : named;
    const { common, from, to, deeper } = partingAt(file, target);
    if (common[0] === '..' || !deeper) continue;
    const toDir = path.join(src, ...common, to);
    // Below src/ only the areas are guarded; below an area, its nested areas.
    if (common.length === 0 ? !areas.has(to) : !isArea(toDir)) continue;
    if (common.length > 0 && !isArea(path.join(src, ...common))) continue;
    if (!isDoor(target)) {
      const door = path.relative(path.dirname(file), toDir).replaceAll(path.sep, '/');
      faults.push(
        `${path.relative(src, file)}: '${spec}' reaches past the door of ${common.length === 0 ? 'area' : 'nested area'} ${[...common, to].join('/')}; import from '${door.startsWith('.') ? door : `./${door}`}'`,
      );
    }
    if (from !== null) addEdge(common.join('/'), from, to);
  }
}

// A cycle among the areas of one level: depth-first search, reporting each
// cycle once by its smallest area.
for (const [level, edges] of [...levels].sort(([a], [b]) => (a < b ? -1 : 1))) {
  const prefix = level === '' ? '' : `${level}/`;
  const seen = new Set();
  for (const start of [...edges.keys()].sort()) {
    const walk = (area, trail) => {
      for (const next of [...(edges.get(area) ?? [])].sort()) {
        if (next === start) {
          const cycle = [...trail, start].map((name) => prefix + name).join(' → ');
          const key = [...trail].sort().join(',');
          if (!seen.has(key) && trail.every((a) => a >= start)) {
            seen.add(key);
            faults.push(`${level === '' ? 'area' : 'nested area'} cycle: ${cycle}`);
          }
        } else if (!trail.includes(next) && next > start) {
          walk(next, [...trail, next]);
        }
      }
    };
    walk(start, [start]);
  }
}

if (faults.length > 0) {
  for (const fault of faults) console.error(fault);
  console.error(`areas: ${faults.length} fault(s)`);
  process.exit(1);
}
const top = levels.get('') ?? new Map();
const listed = [...top].sort().map(([from, to]) => `${from} → ${[...to].sort().join(', ')}`);
console.log(`areas: every import between areas and nested areas goes through an index.ts, no cycles\n  ${listed.join('\n  ')}`);
