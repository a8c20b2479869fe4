#!/usr/bin/env node
// Writes the English catalogue module and the ten lazily loaded catalogues
// (src/i18n/generated/) from the tables and the engine's messages. Refuses
// while the catalogue check finds faults, so no incomplete catalogue ships.
// Usage: node ui/tools/i18n/generate.mjs [--engine <engine-messages.json>]
import { mkdirSync, readFileSync, renameSync, writeFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { checkCatalogs, generatedModules, InputError, layout, parseArguments, readInputs } from './lib.mjs';

const uiRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

try {
  const { engine } = parseArguments(process.argv.slice(2), uiRoot);
  const inputs = readInputs(uiRoot, engine);
  const errors = checkCatalogs(inputs);
  if (errors.length > 0) {
    for (const error of errors) console.error(error);
    console.error(`i18n: ${errors.length} fault(s) in the catalogues; nothing generated`);
    process.exit(1);
  }
  const dir = layout(uiRoot).generated;
  mkdirSync(dir, { recursive: true });
  let written = 0;
  for (const [name, text] of generatedModules(inputs)) {
    const file = path.join(dir, name);
    if (existsSync(file) && readFileSync(file, 'utf8') === text) continue;
    // Whole files only: a build that stops half-way leaves the old module.
    writeFileSync(`${file}.tmp`, text);
    renameSync(`${file}.tmp`, file);
    written++;
  }
  console.log(`i18n: catalogues up to date (${written} written)`);
} catch (error) {
  if (!(error instanceof InputError)) throw error;
  console.error(`i18n: ${error.message}`);
  process.exit(1);
}
