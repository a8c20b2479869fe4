#!/usr/bin/env node
// The catalogue completeness check: every key used in code is in a table and
// every table key is used; every key has its eleven translations with the
// key's placeholders; the generated catalogues are current. Exits 1 on any
// fault, listing each.
// Usage: node ui/tools/i18n/check.mjs [--engine <engine-messages.json>]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  buildCatalogs,
  checkCatalogs,
  generatedModules,
  InputError,
  layout,
  parseArguments,
  readInputs,
  staleModules,
} from './lib.mjs';

const uiRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

try {
  const { engine } = parseArguments(process.argv.slice(2), uiRoot);
  const inputs = readInputs(uiRoot, engine);
  const errors = checkCatalogs(inputs);
  if (errors.length === 0) errors.push(...staleModules(generatedModules(inputs), layout(uiRoot).generated));
  if (errors.length > 0) {
    for (const error of errors) console.error(error);
    console.error(`i18n: ${errors.length} fault(s) in the catalogues`);
    process.exit(1);
  }
  const keys = buildCatalogs(inputs).get('en')?.length ?? 0;
  console.log(`i18n: catalogues complete (${keys} keys, ${inputs.engineMessages.length} of them the engine's)`);
} catch (error) {
  if (!(error instanceof InputError)) throw error;
  console.error(`i18n: ${error.message}`);
  process.exit(1);
}
