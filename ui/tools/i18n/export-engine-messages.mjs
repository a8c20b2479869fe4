#!/usr/bin/env node
// Asks the WebAssembly engine for its message registry ("messages.catalog")
// and writes it as the JSON list the catalogue generator merges.
// Usage: node ui/tools/i18n/export-engine-messages.mjs <wasm-dir> <out.json>
import { readFileSync, renameSync, writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { engineMessagesOf, InputError } from './lib.mjs';

const [wasmDir, out] = process.argv.slice(2);
if (!wasmDir || !out) {
  console.error('usage: node ui/tools/i18n/export-engine-messages.mjs <wasm-dir> <out.json>');
  process.exit(2);
}

try {
  const { default: createEngineModule } = await import(pathToFileURL(path.resolve(wasmDir, 'engine.mjs')).href);
  const m = await createEngineModule({ wasmBinary: readFileSync(path.resolve(wasmDir, 'engine.wasm')) });
  /** @param {string} text */
  const copyIn = (text) => {
    const size = m.lengthBytesUTF8(text) + 1;
    const pointer = m._malloc(size);
    m.stringToUTF8(text, pointer, size);
    return pointer;
  };
  const op = copyIn('messages.catalog');
  const request = copyIn('{}');
  const answerPointer = m._qb_call(op, request);
  const answer = JSON.parse(m.UTF8ToString(answerPointer));
  m._qb_free(answerPointer);
  m._free(op);
  m._free(request);
  const messages = engineMessagesOf(answer, 'messages.catalog');
  mkdirSync(path.dirname(path.resolve(out)), { recursive: true });
  const text = `[\n${messages.map((message) => `  ${JSON.stringify(message)}`).join(',\n')}\n]\n`;
  writeFileSync(`${out}.tmp`, text);
  renameSync(`${out}.tmp`, out);
  console.log(`i18n: ${messages.length} engine messages written to ${out}`);
} catch (error) {
  console.error(`i18n: ${error instanceof InputError || error instanceof Error ? error.message : String(error)}`);
  process.exit(1);
}
