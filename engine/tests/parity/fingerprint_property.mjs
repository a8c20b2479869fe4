// Property test of the plan fingerprint and the canonical JSON text: seeded
// generated projects and JSON values (non-BMP keys, lone surrogates, control
// characters, awkward numbers) go to the native engine_cli and to the
// WebAssembly build; both must answer exactly what this file's own
// canonical-JSON code gives, and each other byte for byte.
// Usage: node fingerprint_property.mjs <engine_cli> <wasm-dir> [cases] [seed]
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [cli, wasmDir, casesArg, seedArg] = process.argv.slice(2);
if (!cli || !wasmDir) {
  console.error('usage: node fingerprint_property.mjs <engine_cli> <wasm-dir> [cases] [seed]');
  process.exit(2);
}
const cases = Number(casesArg ?? 300);
const seed = Number(seedArg ?? 20250301);

// ---- seeded choices ------------------------------------------------------------------

function mulberry32(a) {
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = mulberry32(seed);
const int = (n) => Math.floor(random() * n);
const pick = (list) => list[int(list.length)];
const chance = (p) => random() < p;
const shuffle = (list) => {
  const out = [...list];
  for (let i = out.length - 1; i > 0; i--) {
    const j = int(i + 1);
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
};

// ---- awkward values ----------------------------------------------------------------

const awkwardNumbers = [
  0, -0, 1, 50, 12.5, 0.1 + 0.2, 1e21, 1e21 - 131072, 5e-7, 1e-6, 1e-7, 2 ** 53 + 1, 2 ** 53 - 1, 5e-324,
  1.7976931348623157e308, 123456789.12345679, 1 / 3, -1e-300, 4.35, 0.000001234, 100.0005, 99.998,
  -123e-20, 2 ** -1022, 0.1, 1e16, 12345678901234567890,
];
function anyFiniteDouble() {
  const view = new DataView(new ArrayBuffer(8));
  for (;;) {
    view.setUint32(0, Math.floor(random() * 2 ** 32));
    view.setUint32(4, Math.floor(random() * 2 ** 32));
    const x = view.getFloat64(0);
    if (Number.isFinite(x)) return x;
  }
}
function number() {
  const r = random();
  if (r < 0.5) return pick(awkwardNumbers);
  if (r < 0.75) return anyFiniteDouble();
  return Number((random() * 10 ** int(8)).toFixed(int(6)));
}
const between = (lo, hi) => {
  const x = chance(0.3) ? pick([lo, hi, (lo + hi) / 2, lo + 0.1 + 0.2]) : lo + random() * (hi - lo);
  return Math.min(hi, Math.max(lo, x));
};

// Pieces of text: controls, quote and backslash, a character JSON leaves
// alone, non-BMP characters, lone and misordered surrogates.
const textPieces = [
  'a', 'Z', '7', ' ', 'é', '漢', 'ß', '\u0000', '\u0001', '\b', '\t', '\n', '\f', '\r', '\u001f', '"', '\\', '/',
  '\u007f', '\u2028', '\u2029', '\ufeff', '\uffff', '😀', '\u{10ffff}', '\ud800', '\udc00', '\ud83d', '\ude00',
  '\ude00\ud83d', 'key', '__proto__', '1', '10', '9', '-0',
];
function text(max = 12) {
  let s = '';
  const n = int(max + 1);
  for (let i = 0; i < n; i++) s += pick(textPieces);
  return s;
}
const limited = (s, units) => s.slice(0, units);
const reserved = new Set(['__proto__', 'prototype', 'constructor']);
function identifier() {
  for (;;) {
    const s = limited(text(8), 200);
    if (s.length > 0 && !reserved.has(s)) return s;
  }
}

// ---- generated projects ------------------------------------------------------------------

const maybe = (p, make) => (chance(p) ? make() : undefined);
const nullOr = (make) => (chance(0.3) ? null : make());
const point = () => ({ x: number(), y: number(), z: number() });

function placement(cargoId, onDeck) {
  return {
    unitId: limited(`${cargoId}:${1 + int(9)}`, 420) || 'u',
    cargoId,
    instance: 1 + int(2500),
    container: onDeck ? 0 : int(10),
    x: number(), y: number(), z: number(),
    length: number(), width: number(), height: number(),
    step: 1 + int(2500),
    cylinderAxis: onDeck ? undefined : maybe(0.3, () => pick(['x', 'y', 'z'])),
    orientationCode: maybe(0.3, () => limited(pick(['xyz:+++', 'yxz:-++', 'zyx', text(5)]), 40)),
  };
}

function pallet() {
  const size = () => between(0.5, 10000);
  const items = [];
  for (let i = 0, n = 1 + int(2); i < n; i++) {
    items.push({
      sourceCargoId: identifier(),
      sourceInstance: 1 + int(2500),
      cargo: {
        id: identifier(), name: text(), length: size(), width: size(), height: size(), quantity: 1,
        weight: nullOr(() => between(0, 1000000)), shape: 'box', color: pick(['#00ff7a', '#E7A35D']),
        upright: chance(0.5), stackable: chance(0.5), floorOnly: chance(0.5), note: text(),
        maxTopLoad: maybe(0.3, () => nullOr(number)), unloadOrder: maybe(0.3, () => int(100)),
        rotation: maybe(0.3, () => pick(['horizontal', 'all'])), massCenter: maybe(0.3, point),
        bearingArea: maybe(0.2, number),
      },
      placement: placement(identifier(), true),
    });
  }
  return {
    version: 1, number: 1 + int(500),
    spec: {
      preset: pick(['eur12080', 'metric120100', 'us4840', 'custom']), length: size(), width: size(),
      deckHeight: 10, tareWeight: nullOr(() => between(0, 1000000)), maxHeight: between(11, 10000),
      maxGrossWeight: between(0.5, 1000000), gap: between(0, 50),
    },
    items,
    knownWeight: between(0, 1e9),
    weight: nullOr(() => between(0, 1e9)),
    massCenter: nullOr(point),
  };
}

function cargoRow() {
  return {
    id: identifier(), name: text(), length: number(), width: number(), height: number(), quantity: 1 + int(2500),
    weight: nullOr(number), shape: pick(['box', 'cylinder']), color: limited(text(4), 20),
    upright: chance(0.5), stackable: chance(0.5), floorOnly: chance(0.5), note: limited(text(30), 20000),
    maxTopLoad: maybe(0.4, () => nullOr(number)), unloadOrder: maybe(0.4, () => int(100)),
    rotation: maybe(0.3, () => pick(['horizontal', 'all'])), cylinderKind: maybe(0.3, () => pick(['bucket', 'roll'])),
    massCenter: maybe(0.3, point), bearingArea: maybe(0.2, number), pallet: maybe(0.1, pallet),
  };
}

function axles() {
  const position = () => nullOr(() => between(-100000, 100000));
  const mass = () => nullOr(() => between(0, 1000000));
  const limit = () => nullOr(() => between(0.001, 1000000));
  const kind = pick(['semitrailer', 'rigid', 'trailer']);
  const front = nullOr(() => between(-100000, 0));
  return {
    kind, frontSupportX: front, rearSupportX: nullOr(() => between(1, 100000)), tareCenterX: position(),
    tareWeight: mass(), frontLimit: limit(), rearLimit: limit(), grossLimit: limit(),
    tractor: kind === 'semitrailer' ? maybe(0.5, () => ({
      wheelbase: nullOr(() => between(0.001, 100000)), kingpinFromFrontAxle: position(), frontUnladen: mass(),
      rearUnladen: mass(), frontLimit: limit(), rearLimit: limit(), grossLimit: limit(), combinationLimit: limit(),
    })) : undefined,
  };
}

function balance() {
  const custom = chance(0.5);
  const nullPercent = (hi) => nullOr(() => between(0, hi));
  return {
    version: 1,
    tareWeight: nullOr(() => between(0, 1000000)),
    tareCenter: { x: nullOr(() => between(0, 1e6)), y: nullOr(() => between(0, 1e6)), z: nullOr(() => between(0, 1e6)) },
    profile: custom ? 'custom' : 'ctu-2014',
    reference: custom ? pick(['', 'ISO 😀', 'ref "quoted"\n']) : undefined,
    limits: custom ? {
      longitudinalOffsetPercent: nullPercent(50), transverseOffsetPercent: nullPercent(50),
      verticalCenterPercent: nullPercent(100), halfMassPercent: nullOr(() => between(50, 100)),
    } : undefined,
  };
}

function equipment(count) {
  return {
    preset: limited(text(5), 200), name: text(), length: number(), width: number(), height: number(),
    doorWidth: number(), doorHeight: number(), payload: number(), count, gap: number(),
    floorPressureLimit: maybe(0.2, number), axles: maybe(0.3, axles), containerBalance: maybe(0.3, balance),
  };
}

function project() {
  const count = 1 + int(3);
  const cargo = Array.from({ length: int(4) }, cargoRow);
  const p = {
    id: identifier(), name: text(), reference: text(), origin: text(), destination: text(),
    updatedAt: pick(['2025-03-01T10:00:00.000Z', '2024-02-29T23:59:59.999Z']),
    unitSystem: maybe(0.3, () => pick(['metric', 'imperial'])),
    documentLanguage: maybe(0.3, () => pick(['en', 'zh-CN', 'nb'])),
    cargo,
    equipment: equipment(count),
    strategy: pick(['compact', 'balanced']),
    fixedPlacements: maybe(0.4, () => Array.from({ length: int(3) }, () => placement(identifier(), false))),
    containers: maybe(0.3, () => Array.from({ length: count }, () => equipment(1))),
    distribution: maybe(0.3, () => pick(['volume', 'weight', 'combined'])),
    balanceCenter: maybe(0.3, () => chance(0.5)),
    floorFirst: maybe(0.3, () => chance(0.5)),
    orderMode: maybe(0.3, () => pick(['auto', 'list'])),
    planningNotes: maybe(0.2, () => Array.from({ length: int(3) }, () => limited(text(20), 500))),
    clearances: maybe(0.2, () => ({ wall: number(), ceiling: number(), door: number() })),
    loadingMode: maybe(0.2, () => pick(['geometry', 'straight'])),
    handlingLift: maybe(0.2, number),
    stabilityAcceleration: maybe(0.2, number),
  };
  return p;
}

// ---- the expected texts, written here independently -------------------------------------

function fingerprintInputs(p) {
  const inputs = [p.cargo, p.equipment, p.strategy];
  if (p.fixedPlacements !== undefined && p.fixedPlacements.length > 0) inputs.push(p.fixedPlacements);
  const set = (key) => p[key] !== undefined;
  const ordering = {
    containers: p.containers, distribution: p.distribution, balanceCenter: p.balanceCenter,
    floorFirst: p.floorFirst, orderMode: p.orderMode,
  };
  if (set('containers') || p.distribution || p.balanceCenter === true || set('floorFirst') || p.orderMode) {
    inputs.push(ordering);
  }
  if (set('clearances') || p.loadingMode || set('handlingLift') || set('stabilityAcceleration') || set('planningNotes')) {
    inputs.push({
      ...ordering, clearances: p.clearances, loadingMode: p.loadingMode, handlingLift: p.handlingLift,
      stabilityAcceleration: p.stabilityAcceleration, planningNotes: p.planningNotes,
    });
  }
  return inputs;
}

const hex4 = (unit) => unit.toString(16).padStart(4, '0');
const shortEscapes = { 0x08: '\\b', 0x09: '\\t', 0x0a: '\\n', 0x0c: '\\f', 0x0d: '\\r', 0x22: '\\"', 0x5c: '\\\\' };

// A string literal: quote, backslash and controls escaped, unpaired
// surrogates as \u escapes, everything else as it is.
function quote(s) {
  let out = '"';
  for (let i = 0; i < s.length; i++) {
    const unit = s.charCodeAt(i);
    if (shortEscapes[unit] !== undefined) out += shortEscapes[unit];
    else if (unit < 0x20) out += `\\u${hex4(unit)}`;
    else if (unit >= 0xd800 && unit <= 0xdbff) {
      const next = i + 1 < s.length ? s.charCodeAt(i + 1) : 0;
      if (next >= 0xdc00 && next <= 0xdfff) {
        out += s[i] + s[i + 1];
        i++;
      } else out += `\\u${hex4(unit)}`;
    } else if (unit >= 0xdc00 && unit <= 0xdfff) out += `\\u${hex4(unit)}`;
    else out += s[i];
  }
  return `${out}"`;
}

function byCodeUnits(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) {
    const d = a.charCodeAt(i) - b.charCodeAt(i);
    if (d !== 0) return d;
  }
  return a.length - b.length;
}

function canonical(value) {
  if (value === null) return 'null';
  switch (typeof value) {
    case 'boolean':
      return value ? 'true' : 'false';
    case 'number':
      return Number.isFinite(value) ? String(value) : 'null';
    case 'string':
      return quote(value);
    default:
      break;
  }
  if (Array.isArray(value)) return `[${value.map((v) => (v === undefined ? 'null' : canonical(v))).join(',')}]`;
  const keys = Object.keys(value).filter((k) => value[k] !== undefined).sort(byCodeUnits);
  return `{${keys.map((k) => `${quote(k)}:${canonical(value[k])}`).join(',')}}`;
}

// ---- request texts, deliberately untidy -----------------------------------------------------

// Requests travel one per line, so no line breaks.
const space = () => pick(['', '', '', ' ', '\t ', '  ']);
// Another spelling of the same string: some characters as \u escapes.
function spelled(s) {
  let out = '"';
  for (let i = 0; i < s.length; i++) {
    const unit = s.charCodeAt(i);
    if (chance(0.2) || unit < 0x20 || unit === 0x22 || unit === 0x5c || (unit >= 0xd800 && unit <= 0xdfff)) {
      out += `\\u${chance(0.5) ? hex4(unit) : hex4(unit).toUpperCase()}`;
    } else out += s[i];
  }
  return `${out}"`;
}
// Another spelling of the same number.
function spelledNumber(x) {
  if (!Number.isFinite(x)) return x > 0 ? '1e400' : '-1e400';
  if (Object.is(x, -0)) return pick(['-0', '-0.0', '-0e5']);
  const options = [String(x), x.toExponential(), x.toExponential().replace('e+', 'E')];
  const shortest = x.toExponential();
  if (shortest.includes('e-')) options.push(x.toExponential(20));  // more digits, same double
  const candidate = pick(options);
  return Number(candidate) === x ? candidate : String(x);
}
// A JSON text of the value with shuffled members, spacing and other
// spellings; undefined members left out.
function untidy(value) {
  if (value === null) return 'null';
  switch (typeof value) {
    case 'boolean':
      return String(value);
    case 'number':
      return spelledNumber(value);
    case 'string':
      return spelled(value);
    default:
      break;
  }
  if (Array.isArray(value)) return `[${space()}${value.map(untidy).join(`${space()},${space()}`)}${space()}]`;
  const keys = shuffle(Object.keys(value).filter((k) => value[k] !== undefined));
  return `{${space()}${keys.map((k) => `${spelled(k)}${space()}:${space()}${untidy(value[k])}`).join(`,${space()}`)}${space()}}`;
}

function jsonValue(depth) {
  const r = random();
  if (depth <= 0 || r < 0.4) {
    return pick([() => null, () => chance(0.5), number, () => pick([Infinity, -Infinity]), text])();
  }
  if (r < 0.65) return Array.from({ length: int(4) }, () => jsonValue(depth - 1));
  const o = Object.create(null);
  for (let i = 0, n = int(5); i < n; i++) o[text(3)] = jsonValue(depth - 1);
  return o;
}

// ---- the run --------------------------------------------------------------------------------

const checks = [];
for (let i = 0; i < cases; i++) {
  const p = project();
  const inputs = fingerprintInputs(p);
  const fingerprint = canonical(inputs);
  checks.push({
    what: `fingerprint #${i}`,
    line: `geometry.fingerprint ${untidy(p)}`,
    expected: `{"ok":true,"value":{"fingerprint":${quote(fingerprint)},"text":${quote(fingerprint)}}}`,
  });
  const other = untidy(inputs);
  const stored = chance(0.2) ? `${other.slice(0, -1)},0]` : other;
  const matches = stored === other;
  checks.push({
    what: `fingerprint match #${i}`,
    line: `geometry.fingerprintMatches {"stored":${quote(stored)},"project":${JSON.stringify(p)}}`,
    expected: `{"ok":true,"value":{"matches":${matches}}}`,
  });
  const value = jsonValue(4);
  checks.push({
    what: `canonical #${i}`,
    line: `geometry.canonicalJson ${untidy(value)}`,
    expected: `{"ok":true,"value":{"text":${quote(canonical(value))}}}`,
  });
}

const nativeAnswers = execFileSync(cli, { input: `${checks.map((c) => c.line).join('\n')}\n`, maxBuffer: 1 << 30 })
  .toString('utf8')
  .split('\n');

const { default: createEngineModule } = await import(pathToFileURL(path.join(wasmDir, 'engine.mjs')).href);
const m = await createEngineModule({ wasmBinary: readFileSync(path.join(wasmDir, 'engine.wasm')) });
const copyIn = (s) => {
  const size = m.lengthBytesUTF8(s) + 1;
  const pointer = m._malloc(size);
  m.stringToUTF8(s, pointer, size);
  return pointer;
};
const wasmCall = (line) => {
  const spaceAt = line.indexOf(' ');
  const a = copyIn(line.slice(0, spaceAt));
  const b = copyIn(line.slice(spaceAt + 1));
  const answer = m._qb_call(a, b);
  const out = m.UTF8ToString(answer);
  m._qb_free(answer);
  m._free(a);
  m._free(b);
  return out;
};

let failures = 0;
checks.forEach((check, i) => {
  const native = nativeAnswers[i];
  const wasm = wasmCall(check.line);
  if (native !== check.expected || wasm !== check.expected) {
    failures++;
    if (failures <= 5) {
      console.error(`${check.what}: engine and JavaScript differ\n  request:    ${check.line.slice(0, 2000)}\n` +
        `  javascript: ${check.expected.slice(0, 2000)}\n  native:     ${native?.slice(0, 2000)}\n` +
        `  wasm:       ${wasm.slice(0, 2000)}`);
    }
  }
});
console.log(`fingerprint property (seed ${seed}): ${checks.length - failures} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
