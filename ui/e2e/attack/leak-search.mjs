// The leak search: every form a planted value may take in a file or a
// stream (as written, hexadecimal, and base64 at any offset inside a
// larger base64 text; each also in UTF-16), and the places where any of
// them was found, named by file and offset, never by the value.
import { lstatSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

// Base64 of a value that sits at byte offset k inside a larger text: only
// the characters made from its bytes alone are stable, whatever surrounds
// it. For each of the three alignments: the value behind k unknown bytes,
// without the first group (which mixes them in) and without the last,
// incomplete one (which mixes in what follows).
function base64Cores(bytes) {
  const cores = [];
  for (let shift = 0; shift < 3; shift++) {
    const padded = Buffer.concat([Buffer.alloc(shift), bytes]);
    const text = padded.toString('base64');
    const core = text.slice(shift ? 4 : 0, Math.floor(padded.length / 3) * 4);
    // Too short a core would match by chance.
    if (core.length >= 8) cores.push([`base64, offset ${shift} of 3`, core]);
  }
  return cores;
}

/** The forms of `value` to look for: [form, bytes], no two alike. */
export function needlesOf(value) {
  const raw = Buffer.from(value, 'utf8');
  const texts = [
    ['as written', value],
    ['hexadecimal', raw.toString('hex')],
  ];
  for (const [form, core] of base64Cores(raw)) {
    texts.push([form, core]);
    const url = core.replace(/\+/g, '-').replace(/\//g, '_');
    if (url !== core) texts.push([`${form}, URL alphabet`, url]);
  }
  // Each also as UTF-16, as WebKit's local storage keeps its texts.
  const forms = texts.flatMap(([form, text]) => [
    [form, Buffer.from(text, 'utf8')],
    [`${form}, UTF-16`, Buffer.from(text, 'utf16le')],
  ]);
  const seen = new Set();
  return forms.filter(([, bytes]) => {
    const key = bytes.toString('latin1');
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/** Every regular file below each folder (symbolic links are not followed). */
export function filesUnder(...folders) {
  const files = [];
  const walk = (folder) => {
    let entries;
    try {
      entries = readdirSync(folder, { withFileTypes: true });
    } catch {
      return; // gone, or not ours to read
    }
    for (const entry of entries) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile()) files.push(full);
    }
  };
  for (const folder of folders) {
    try {
      if (lstatSync(folder).isDirectory()) walk(folder);
      else files.push(folder);
    } catch {
      // not there
    }
  }
  return [...new Set(files)];
}

/**
 * Every place where a form of a named value occurs in the files:
 * { name, form, file, offset }. `values` maps a name to its value.
 */
export function findValues(files, values) {
  const needles = [...values].flatMap(([name, value]) => needlesOf(value).map(([form, bytes]) => ({ name, form, bytes })));
  const hits = [];
  for (const file of files) {
    let content;
    try {
      content = readFileSync(file);
    } catch {
      continue; // removed while the search ran
    }
    for (const { name, form, bytes } of needles) {
      for (let at = content.indexOf(bytes); at !== -1; at = content.indexOf(bytes, at + 1)) {
        hits.push({ name, form, file, offset: at });
      }
    }
  }
  return hits;
}

/** A hit as a report line: the value's name, its form, the file and the offset. */
export const describeHit = (hit) => `${hit.name} (${hit.form}) in ${hit.file} at offset ${hit.offset}`;
