// What JavaScript itself makes of the json.roundtrip parity fixtures: each
// request parsed with JSON.parse and written back with keys sorted by UTF-16
// code units (JavaScript's default string sort), no white space.
//
//   node node_json_check.mjs [fixtures.jsonl]
//       prints one line per json.roundtrip request: the canonical text, or
//       "error" where the engine must refuse (nesting deeper than 256 levels,
//       a number that is not finite)
//   node node_json_check.mjs [fixtures.jsonl] --answers answers.txt
//       compares with the engine's answers (one line per fixture line, as
//       engine_cli prints them) and exits 1 on any difference
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const MAX_DEPTH = 256;
const args = process.argv.slice(2);
const answersAt = args.indexOf('--answers');
const answersFile = answersAt >= 0 ? args[answersAt + 1] : undefined;
const positional = args.filter((_, i) => answersAt < 0 || (i !== answersAt && i !== answersAt + 1));
const here = dirname(fileURLToPath(import.meta.url));
const fixtures = positional[0] ?? join(here, 'fixtures', 'json.jsonl');

class Refused extends Error {}

function canonical(value, depth) {
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) throw new Refused('number that is not finite');
    return JSON.stringify(value);
  }
  if (value === null || typeof value !== 'object') return JSON.stringify(value);
  if (depth + 1 > MAX_DEPTH) throw new Refused('too deep');
  if (Array.isArray(value)) return '[' + value.map((v) => canonical(v, depth + 1)).join(',') + ']';
  const keys = Object.keys(value).sort();
  return '{' + keys.map((k) => JSON.stringify(k) + ':' + canonical(value[k], depth + 1)).join(',') + '}';
}

function expected(request) {
  try {
    return canonical(JSON.parse(request), 0);
  } catch (error) {
    if (error instanceof Refused || error instanceof SyntaxError) return 'error';
    throw error;
  }
}

const lines = readFileSync(fixtures, 'utf8').split('\n').filter((line) => line.length > 0);
const answers = answersFile ? readFileSync(answersFile, 'utf8').split('\n') : undefined;
let failures = 0;
lines.forEach((line, i) => {
  const space = line.indexOf(' ');
  const op = space < 0 ? line : line.slice(0, space);
  if (op !== 'json.roundtrip') return;
  const want = expected(space < 0 ? 'null' : line.slice(space + 1));
  if (!answers) {
    console.log(want);
    return;
  }
  const answer = answers[i] ?? '';
  const good = want === 'error' ? JSON.parse(answer || '{}').ok === false : answer === `{"ok":true,"value":${want}}`;
  if (!good) {
    failures += 1;
    console.error(`line ${i + 1}: JavaScript gives ${want.slice(0, 200)}\n  engine answered ${answer.slice(0, 200)}`);
  }
});
if (answers) {
  console.log(failures === 0 ? 'json parity: all answers match JavaScript' : `json parity: ${failures} mismatches`);
  process.exit(failures === 0 ? 0 : 1);
}
