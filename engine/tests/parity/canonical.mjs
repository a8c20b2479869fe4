// JavaScript's own canonical text of a JSON document: parsed by JSON.parse,
// keys sorted by UTF-16 code units (the default string order), no spaces.
// JSON.parse refuses nesting far deeper than the engine allows, so the
// engine's depth bound is applied here as well.
export const maxDepth = 256;

function depthOf(text) {
  let depth = 0;
  let max = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (c === '\\') i++;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (c === '[' || c === '{') max = Math.max(max, ++depth);
    else if (c === ']' || c === '}') depth--;
  }
  return max;
}

// Written by hand rather than through a key-sorted object: objects put
// integer-like keys first and treat "__proto__" specially.
function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value !== null && typeof value === 'object') {
    const keys = Object.keys(value).sort();
    return `{${keys.map((key) => `${JSON.stringify(key)}:${canonical(value[key])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

export function canonicalJavaScriptText(text) {
  if (depthOf(text) > maxDepth) throw new Error('too deep');
  return canonical(JSON.parse(text));
}
