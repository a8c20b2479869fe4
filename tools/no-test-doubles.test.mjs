// The test-double check against programs that do and do not link doubles,
// and how it reads the doubles' names from their sources. Needs a build:
// QB_NATIVE_BUILD names its native folder (default build/native).
// Usage: node --test tools/no-test-doubles.test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { doublePatterns, doublesLinked } from './no-test-doubles.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const build = resolve(process.env.QB_NATIVE_BUILD ?? join(root, 'build', 'native'));
const prefixes = doublePatterns(join(root, 'native'));

test('the doubles are named from their sources: own namespaces whole, shared ones by class', () => {
  const native = mkdtempSync(join(tmpdir(), 'qb-doubles-'));
  try {
    const put = (path, text) => {
      mkdirSync(dirname(join(native, path)), { recursive: true });
      writeFileSync(join(native, path), text);
    };
    put('src/files/real.hpp', 'namespace qb::files {\nclass Real {};\n}  // namespace qb::files\n');
    put(
      'tests/support/fake.hpp',
      [
        '// namespace qb::commented { class Hidden {}; }',
        'namespace qb::files {',
        'class Ahead;',
        'class Fake final : public Real {',
        '  struct Inner {};',
        '  const char* text = R"(namespace qb::quoted { class Quoted {',
        ')";',
        '};',
        'namespace {',
        'struct Local {};',
        '}  // namespace',
        '}  // namespace qb::files',
        'namespace qb::testing {',
        'struct Helper {};',
        '}',
      ].join('\n'),
    );
    put('platform/headless/view.cpp', 'namespace qb::platform::headless {\nvoid pump() {}\n}\n');
    assert.deepEqual(doublePatterns(native), ['qb::files::Fake', 'qb::platform::headless::', 'qb::testing::']);
  } finally {
    rmSync(native, { recursive: true, force: true });
  }
});

test('the real doubles are all covered', () => {
  for (const expected of ['qb::storage::CrashFs', 'qb::storage::FaultFs', 'qb::testing::', 'httplib::']) {
    assert.ok(prefixes.includes(expected), `${expected} in ${prefixes.join(', ')}`);
  }
});

test('the release program links no double', () => {
  assert.deepEqual([...doublesLinked(join(build, 'quillabrandt'), prefixes).keys()], []);
});

test('the host tests and the end-to-end program are caught with the doubles they link', () => {
  const tests = doublesLinked(join(build, 'native', 'host_tests'), prefixes);
  for (const expected of ['qb::storage::CrashFs', 'qb::storage::FaultFs', 'qb::testing::', 'httplib::']) {
    assert.ok(tests.has(expected), `host_tests links ${expected}`);
  }
  assert.ok(doublesLinked(join(build, 'quillabrandt-e2e'), prefixes).has('qb::testing::'));
});

test('a program without a symbol table cannot pass', () => {
  const folder = mkdtempSync(join(tmpdir(), 'qb-stripped-'));
  try {
    const stripped = join(folder, 'stripped');
    execFileSync('strip', ['-o', stripped, join(build, 'native', 'keyring_plant')]);
    assert.throws(() => doublesLinked(stripped, prefixes), /no symbol table/);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
