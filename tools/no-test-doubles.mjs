#!/usr/bin/env node
// Fails when a program links a test double: a symbol of the code under
// native/tests/support (file-system doubles, fake services, fake HTTPS and
// cloud servers, the asset server) or of the headless platform. What counts
// is read from those sources, so a new double is covered without a list:
// a namespace that only the doubles declare (qb::testing, the fake servers'
// httplib) is a double's as a whole; in a namespace the product shares
// (qb::storage), the classes and structs the doubles declare are.
// Usage: node tools/no-test-doubles.mjs <program> [native-dir]
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const doubleFolders = ['tests/support', 'platform/headless'];
const productFolders = ['src', 'platform'];

function sourcesUnder(dir) {
  const found = [];
  if (!existsSync(dir)) return found;
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) found.push(...sourcesUnder(path));
    else if (/\.(hpp|cpp|h|cc)$/.test(name)) found.push(path);
  }
  return found;
}

// The text with comments and the contents of literals blanked (line breaks
// kept), so braces and names inside them count for nothing.
function codeOnly(text) {
  return text.replace(
    /\/\/[^\n]*|\/\*[\s\S]*?\*\/|R"([^(\s]*)\([\s\S]*?\)\1"|"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'/g,
    (literal) => literal.replace(/[^\n]/g, ' '),
  );
}

// Named namespaces a file opens, each with the classes and structs it
// defines directly inside (forward declarations and nested types left out).
function declarations(text) {
  const found = new Map();
  const scopes = [];  // a namespace's name, or null for any other brace
  const token = /\bnamespace\s+([A-Za-z_][\w:]*)\s*\{|\b(?:class|struct)\s+([A-Za-z_]\w*)(?:\s+final)?\s*(?::[^;{}]*)?\{|[{}]/g;
  for (const [match, namespace, type] of codeOnly(text).matchAll(token)) {
    const inNamespaces = scopes.every((scope) => scope !== null);
    const current = scopes.join('::');
    if (namespace !== undefined) {
      const name = current ? `${current}::${namespace}` : namespace;
      if (inNamespaces && !found.has(name)) found.set(name, new Set());
      scopes.push(inNamespaces ? namespace : null);
    } else if (type !== undefined) {
      if (inNamespaces && current) found.get(current).add(type);
      scopes.push(null);
    } else if (match === '{') {
      scopes.push(null);
    } else {
      scopes.pop();
    }
  }
  return found;
}

function declaredUnder(native, folders, skip = []) {
  const all = new Map();
  for (const folder of folders) {
    for (const path of sourcesUnder(join(native, folder))) {
      if (skip.some((s) => path.startsWith(join(native, s)))) continue;
      for (const [namespace, types] of declarations(readFileSync(path, 'utf8'))) {
        if (!all.has(namespace)) all.set(namespace, new Set());
        for (const type of types) all.get(namespace).add(type);
      }
    }
  }
  return all;
}

export function doublePatterns(native) {
  const doubles = declaredUnder(native, doubleFolders);
  const product = declaredUnder(native, productFolders, doubleFolders);
  const prefixes = [];
  for (const [namespace, types] of doubles) {
    if (!product.has(namespace)) prefixes.push(`${namespace}::`);
    else for (const type of types) prefixes.push(`${namespace}::${type}`);
  }
  return prefixes.sort();
}

// The demangled symbols of a program that name a double, by double.
export function doublesLinked(program, prefixes) {
  const symbols = execFileSync('nm', ['-C', program], { encoding: 'utf8', maxBuffer: 1 << 30 })
    .split('\n')
    .filter((line) => line.trim() !== '');
  if (symbols.length === 0) throw new Error(`${program} has no symbol table: it cannot be checked`);
  const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const found = new Map();
  for (const prefix of prefixes) {
    // A namespace matches whatever follows it; a class only as a whole name.
    const pattern = new RegExp(`(?<![\\w:])${escape(prefix)}${prefix.endsWith('::') ? '' : '(?!\\w)'}`);
    const hits = symbols.filter((line) => pattern.test(line));
    if (hits.length > 0) found.set(prefix, hits);
  }
  return found;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const program = process.argv[2];
  if (!program) {
    console.error('usage: node tools/no-test-doubles.mjs <program> [native-dir]');
    process.exit(2);
  }
  const native = resolve(process.argv[3] ?? join(dirname(fileURLToPath(import.meta.url)), '..', 'native'));
  const prefixes = doublePatterns(native);
  let found;
  try {
    found = doublesLinked(program, prefixes);
  } catch (error) {
    console.error(`cannot check ${program}: ${error.message}`);
    process.exit(1);
  }
  const where = doubleFolders.map((folder) => relative(process.cwd(), join(native, folder)) || folder).join(', ');
  if (found.size === 0) {
    console.log(`${program} links no test double (${prefixes.length} names from ${where})`);
  } else {
    console.error(`${program} links test doubles, which belong to the tests only (${where}):`);
    for (const [prefix, hits] of found) {
      const names = hits.map((line) => line.replace(/^\S*\s+\S\s+/, ''));
      const example = names.find((name) => name.startsWith(prefix)) ?? names[0];
      console.error(`  ${prefix}: ${hits.length} symbol(s), e.g. ${example}`);
    }
    process.exit(1);
  }
}
