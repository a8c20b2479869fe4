// Each version is written once: the program's as the project version in the
// top CMakeLists.txt, the host contract's in src/bridge/contract.json. The
// interface build and the page tests read them from there.
import { readFileSync } from 'node:fs';

export function projectVersion() {
  const cmake = readFileSync(new URL('../../CMakeLists.txt', import.meta.url), 'utf8');
  const version = /^project\(quillabrandt VERSION ([0-9.]+)/m.exec(cmake)?.[1];
  if (!version) throw new Error('CMakeLists.txt names no project version');
  return version;
}

export function contractVersion() {
  return JSON.parse(readFileSync(new URL('../src/bridge/contract.json', import.meta.url), 'utf8')).contract;
}
