// Native-versus-WebAssembly parity: every request line of fixtures/*.jsonl
// ("<operation> <request JSON>") goes through the native engine_cli and the
// WebAssembly build; the answers must match byte for byte. Answers to
// json.roundtrip must also equal what JavaScript itself prints for the input.
// Usage: node run.mjs <engine_cli> <wasm-dir>
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { canonicalJavaScriptText } from './canonical.mjs';

const [cli, wasmDir] = process.argv.slice(2);
if (!cli || !wasmDir) {
  console.error('usage: node run.mjs <engine_cli> <wasm-dir>');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const fixtureDir = path.join(here, 'fixtures');

// Fields whose values depend on the run (durations) are left out of the comparison.
const volatileKeys = new Set(['duration', 'durationMs', 'elapsedMs']);
const stripVolatile = (text) =>
  JSON.stringify(JSON.parse(text), (key, value) => (volatileKeys.has(key) ? undefined : value));

const lines = [];
for (const file of readdirSync(fixtureDir).filter((f) => f.endsWith('.jsonl')).sort()) {
  readFileSync(path.join(fixtureDir, file), 'utf8')
    .split('\n')
    .forEach((line, index) => {
      if (line.trim() && !line.startsWith('#')) lines.push({ where: `${file}:${index + 1}`, line });
    });
}

const nativeAnswers = execFileSync(cli, { input: lines.map((l) => l.line).join('\n') + '\n', maxBuffer: 1 << 30 })
  .toString('utf8')
  .split('\n')
  .slice(0, lines.length);

const { default: createEngineModule } = await import(pathToFileURL(path.join(wasmDir, 'engine.mjs')).href);
const m = await createEngineModule({ wasmBinary: readFileSync(path.join(wasmDir, 'engine.wasm')) });
const copyIn = (text) => {
  const size = m.lengthBytesUTF8(text) + 1;
  const pointer = m._malloc(size);
  m.stringToUTF8(text, pointer, size);
  return pointer;
};
const wasmCall = (op, request) => {
  const a = copyIn(op);
  const b = copyIn(request);
  const answer = m._qb_call(a, b);
  const text = m.UTF8ToString(answer);
  m._qb_free(answer);
  m._free(a);
  m._free(b);
  return text;
};

let failures = 0;
lines.forEach(({ where, line }, i) => {
  const space = line.indexOf(' ');
  const op = space < 0 ? line : line.slice(0, space);
  const request = space < 0 ? 'null' : line.slice(space + 1);
  const wasm = wasmCall(op, request);
  const native = nativeAnswers[i] ?? '';
  if (stripVolatile(native) !== stripVolatile(wasm)) {
    failures++;
    console.error(`${where}: native and WebAssembly differ\n  native: ${native}\n  wasm:   ${wasm}`);
    return;
  }
  if (op === 'json.roundtrip') {
    const answer = JSON.parse(native);
    let expected;
    try {
      expected = { ok: true, text: canonicalJavaScriptText(request) };
    } catch {
      expected = { ok: false };
    }
    // The engine answers the value itself; compare its canonical text.
    const got = answer.ok ? { ok: true, text: canonicalJavaScriptText(JSON.stringify(answer.value)) } : { ok: false };
    const engineText = answer.ok ? native.slice(native.indexOf('"value":') + 8, -1) : undefined;
    if (expected.ok !== got.ok || (expected.ok && (got.text !== expected.text || engineText !== expected.text))) {
      failures++;
      console.error(`${where}: engine and JavaScript differ\n  engine:     ${engineText ?? native}\n  javascript: ${expected.text ?? 'refused'}`);
    }
  }
});
console.log(`parity: ${lines.length - failures} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
