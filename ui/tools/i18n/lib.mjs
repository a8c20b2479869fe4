// The catalogue system's build side: reading the per-area tables and the
// engine's messages, finding the keys used in code, checking completeness,
// and writing the English module and the ten lazily loaded catalogues.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import ts from 'typescript';

/** @typedef {'en'|'ru'|'zh-CN'|'es'|'de'|'pl'|'uk'|'ro'|'lt'|'nb'|'nl'|'fr'} Locale */
/** @typedef {{ file: string, rows: unknown }} TableFile */
/** @typedef {{ key: string, en: string, params: string[], rendered: boolean }} EngineMessage */
/** @typedef {{ path: string, text: string }} SourceFile */
/** @typedef {{ key: string, where: string }} KeyUse */
/**
 * @typedef {object} CatalogInputs
 * @property {TableFile[]} tables interface tables and the engine table (ENGINE_TABLE)
 * @property {EngineMessage[]} engineMessages
 * @property {SourceFile[]} sources
 */

/** @type {readonly Locale[]} */
export const LOCALES = ['en', 'ru', 'zh-CN', 'es', 'de', 'pl', 'uk', 'ro', 'lt', 'nb', 'nl', 'fr'];
/** Every language but Russian, whose text is the key. */
export const TRANSLATED_LOCALES = LOCALES.filter((l) => l !== 'ru');
/** The catalogues loaded on first use. */
export const LAZY_LOCALES = LOCALES.filter((l) => l !== 'ru' && l !== 'en');
/** The table of the engine's messages: translations only, English comes from the engine. */
export const ENGINE_TABLE = 'engine.json';

const PLACEHOLDER = /\{(p\d+)\}/g;
const CYRILLIC = /[\u0400-\u04FF]/;
/** A comment holding this before a statement or expression exempts its Russian text (shown untranslated). */
export const IGNORE_MARK = 'i18n-ignore';
/** Marker calls and the position of their key argument. */
const MARKERS = new Map([
  ['msg', 0],
  ['translate', 0],
  ['translateText', 1],
  ['translateEnglish', 0],
]);

/** @param {string} uiRoot */
export function layout(uiRoot) {
  const src = path.join(uiRoot, 'src');
  return {
    src,
    tables: path.join(src, 'i18n', 'tables'),
    generated: path.join(src, 'i18n', 'generated'),
    defaultEngineMessages: path.join(uiRoot, '..', 'build', 'engine-messages.json'),
  };
}

/** A fault in the inputs that stops the tools before any check. */
export class InputError extends Error {}

// ---------------------------------------------------------------- reading

/**
 * The engine's message list from `messages.catalog`: the bare list, or the
 * engine's answer envelope around it.
 * @param {string} file
 * @returns {EngineMessage[]}
 */
export function readEngineMessages(file) {
  if (!existsSync(file)) {
    throw new InputError(
      `The engine's messages are missing: ${file} does not exist.\n` +
        'Build the engine, then export them with: node ui/tools/i18n/export-engine-messages.mjs <wasm-dir> ' +
        `${file}\n(or name another file with --engine <file>).`,
    );
  }
  let value;
  try {
    value = JSON.parse(readFileSync(file, 'utf8'));
  } catch (error) {
    throw new InputError(`${file}: not JSON (${error instanceof Error ? error.message : String(error)})`);
  }
  return engineMessagesOf(value, file);
}

/**
 * @param {unknown} value
 * @param {string} where
 * @returns {EngineMessage[]}
 */
export function engineMessagesOf(value, where) {
  const isObject = (/** @type {unknown} */ v) => typeof v === 'object' && v !== null && !Array.isArray(v);
  let list = value;
  if (isObject(value) && Object.hasOwn(/** @type {object} */ (value), 'ok')) {
    const answer = /** @type {{ ok: unknown, value?: unknown, error?: { message?: unknown } }} */ (value);
    if (answer.ok !== true) throw new InputError(`${where}: the engine refused: ${String(answer.error?.message)}`);
    list = answer.value;
  }
  if (!Array.isArray(list)) throw new InputError(`${where}: expected a list of {key, en, params, rendered}`);
  return list.map((entry, i) => {
    const e = /** @type {Record<string, unknown>} */ (isObject(entry) ? entry : {});
    const ok =
      typeof e.key === 'string' &&
      typeof e.en === 'string' &&
      Array.isArray(e.params) &&
      e.params.every((p) => typeof p === 'string') &&
      typeof e.rendered === 'boolean';
    if (!ok) throw new InputError(`${where}[${i}]: expected {key: text, en: text, params: [text], rendered: boolean}`);
    return { key: e.key, en: e.en, params: e.params, rendered: e.rendered };
  });
}

/**
 * @param {string} dir
 * @returns {TableFile[]}
 */
export function readTables(dir) {
  return readdirSync(dir)
    .filter((name) => name.endsWith('.json'))
    .sort()
    .map((name) => {
      const file = path.join(dir, name);
      try {
        return { file: name, rows: JSON.parse(readFileSync(file, 'utf8')) };
      } catch (error) {
        throw new InputError(`${file}: not JSON (${error instanceof Error ? error.message : String(error)})`);
      }
    });
}

/**
 * Every TypeScript source of the interface that ships: tests, test fixtures, benchmarks,
 * declarations and the generated catalogues are left out.
 * @param {string} srcDir
 * @returns {SourceFile[]}
 */
export function readSources(srcDir) {
  /** @type {SourceFile[]} */
  const out = [];
  const generated = path.join(srcDir, 'i18n', 'generated');
  /** @param {string} dir */
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) {
        if (full !== generated && entry.name !== 'node_modules') walk(full);
      } else if (/\.tsx?$/.test(entry.name) && !/\.(test|bench|fixture)\.tsx?$|\.d\.ts$/.test(entry.name)) {
        out.push({ path: path.relative(srcDir, full), text: readFileSync(full, 'utf8') });
      }
    }
  };
  walk(srcDir);
  return out;
}

// ---------------------------------------------------------------- extraction

/**
 * Keys used in code: the literal argument of `msg(…)`, the first of
 * `translate(…)` and `translateEnglish(…)`, the second of `translateText(…)`. Russian text anywhere
 * else in code is refused, since it would escape the check, unless a comment
 * holding IGNORE_MARK precedes it (texts shown untranslated on purpose).
 * @param {SourceFile[]} sources
 * @returns {{ uses: KeyUse[], errors: string[] }}
 */
export function extractKeys(sources) {
  /** @type {KeyUse[]} */
  const uses = [];
  /** @type {string[]} */
  const errors = [];
  for (const source of sources) {
    const kind = source.path.endsWith('.tsx') ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
    const file = ts.createSourceFile(source.path, source.text, ts.ScriptTarget.Latest, true, kind);
    const where = (/** @type {ts.Node} */ node) =>
      `${source.path}:${file.getLineAndCharacterOfPosition(node.getStart(file)).line + 1}`;
    /** @type {Set<ts.Node>} */
    const keyNodes = new Set();
    /** @param {ts.Node} node */
    const exempt = (node) =>
      (ts.getLeadingCommentRanges(source.text, node.getFullStart()) ?? []).some((range) =>
        source.text.slice(range.pos, range.end).includes(IGNORE_MARK),
      );
    /**
     * @param {ts.Node} node
     * @param {boolean} quiet inside a part marked as not translated
     */
    const visit = (node, quiet = false) => {
      quiet ||= exempt(node);
      if (ts.isCallExpression(node)) {
        const callee = node.expression;
        const name = ts.isIdentifier(callee)
          ? callee.text
          : ts.isPropertyAccessExpression(callee)
            ? callee.name.text
            : undefined;
        const at = name === undefined ? undefined : MARKERS.get(name);
        const argument = at === undefined ? undefined : node.arguments[at];
        if (argument && (ts.isStringLiteral(argument) || ts.isNoSubstitutionTemplateLiteral(argument))) {
          keyNodes.add(argument);
          uses.push({ key: argument.text, where: where(argument) });
        } else if (name === 'msg') {
          errors.push(`${where(node)}: msg() takes the key as one string literal`);
        }
      }
      const text =
        ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node) || ts.isTemplateLiteralToken(node)
          ? node.text
          : ts.isJsxText(node)
            ? node.text
            : undefined;
      if (text !== undefined && !quiet && !keyNodes.has(node) && CYRILLIC.test(text)) {
        errors.push(`${where(node)}: Russian text outside msg()/translate(): ${JSON.stringify(text.trim())}`);
      }
      ts.forEachChild(node, (child) => visit(child, quiet));
    };
    visit(file);
  }
  return { uses, errors };
}

// ---------------------------------------------------------------- checking

/** @param {string} text */
export function placeholderSet(text) {
  return [...new Set(Array.from(text.matchAll(PLACEHOLDER), (m) => m[1]))].sort();
}

/**
 * @param {string} a
 * @param {string} b
 */
const compareCodeUnits = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

/**
 * @typedef {object} Entry one key with its texts, as the catalogues will hold it
 * @property {string} key
 * @property {Map<Locale, string>} texts
 * @property {string} where
 */

/**
 * Rows of the tables and the engine's messages, merged; with the faults of
 * their shape and content.
 * @param {CatalogInputs} inputs
 * @returns {{ entries: Map<string, Entry>, interfaceKeys: Map<string, string>, errors: string[] }}
 */
function collect(inputs) {
  /** @type {string[]} */
  const errors = [];
  /** @type {Map<string, Entry>} */
  const entries = new Map();
  /** @type {Map<string, string>} key → where, for the keys that code must use */
  const interfaceKeys = new Map();
  /** @type {Map<string, { where: string, row: Record<string, unknown> }>} */
  const engineRows = new Map();

  /**
   * @param {Entry} entry
   */
  const add = (entry) => {
    const earlier = entries.get(entry.key);
    if (!earlier) {
      entries.set(entry.key, entry);
      return;
    }
    const a = earlier.texts.get('en');
    const b = entry.texts.get('en');
    errors.push(
      a === b
        ? `${entry.where}: key ${JSON.stringify(entry.key)} is defined twice (also ${earlier.where}); keep one row`
        : `${entry.where}: key ${JSON.stringify(entry.key)} has two English texts, ${JSON.stringify(a)} ` +
            `(${earlier.where}) and ${JSON.stringify(b)}; one Russian key has one English text, so reword one key`,
    );
  };

  /**
   * @param {string} where
   * @param {string} key
   * @param {string} locale
   * @param {string} text
   */
  const checkText = (where, key, locale, text) => {
    if (text.trim() === '') {
      errors.push(`${where}: ${locale} text is empty`);
      return;
    }
    const want = placeholderSet(key).join(', ');
    const got = placeholderSet(text).join(', ');
    if (want !== got) errors.push(`${where}: ${locale} text has placeholders {${got}}, its key has {${want}}`);
  };

  /**
   * @param {string} where
   * @param {string} key
   */
  const checkKey = (where, key) => {
    if (key.trim() === '') errors.push(`${where}: the key is empty`);
    else if (key !== key.trim()) errors.push(`${where}: the key ${JSON.stringify(key)} has white space around it`);
  };

  for (const table of inputs.tables) {
    const isEngine = table.file === ENGINE_TABLE;
    /** @type {readonly string[]} */
    const columns = ['ru', ...(isEngine ? LAZY_LOCALES : TRANSLATED_LOCALES)];
    if (!Array.isArray(table.rows)) {
      errors.push(`${table.file}: expected a list of rows`);
      continue;
    }
    table.rows.forEach((/** @type {unknown} */ raw, index) => {
      const at = `${table.file} row ${index + 1}`;
      if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) {
        errors.push(`${at}: expected an object of texts by language`);
        return;
      }
      const row = /** @type {Record<string, unknown>} */ (raw);
      const key = typeof row.ru === 'string' ? row.ru : undefined;
      const where = key === undefined ? at : `${at} (${JSON.stringify(key)})`;
      for (const name of Object.keys(row)) {
        if (!columns.includes(name)) {
          errors.push(
            `${where}: unknown column ${JSON.stringify(name)}` +
              (isEngine && name === 'en' ? ' (English comes from the engine)' : ''),
          );
        }
      }
      for (const name of columns) {
        if (typeof row[name] !== 'string') errors.push(`${where}: ${name} text is missing`);
      }
      if (key === undefined) return;
      checkKey(where, key);
      for (const locale of columns.slice(1)) {
        const text = row[locale];
        if (typeof text === 'string') checkText(where, key, locale, text);
      }
      if (isEngine) {
        if (engineRows.has(key)) errors.push(`${where}: key ${JSON.stringify(key)} is translated twice`);
        else engineRows.set(key, { where, row });
        return;
      }
      /** @type {Map<Locale, string>} */
      const texts = new Map();
      for (const locale of TRANSLATED_LOCALES) texts.set(locale, typeof row[locale] === 'string' ? row[locale] : '');
      if (!interfaceKeys.has(key)) interfaceKeys.set(key, where);
      add({ key, texts, where });
    });
  }

  for (const message of inputs.engineMessages) {
    const where = `engine message ${JSON.stringify(message.key)}`;
    checkKey(where, message.key);
    checkText(where, message.key, 'en', message.en);
    const declared = [...new Set(message.params)].sort().join(', ');
    const inKey = placeholderSet(message.key).join(', ');
    if (declared !== inKey) errors.push(`${where}: declares params {${declared}}, its key has {${inKey}}`);
    /** @type {Map<Locale, string>} */
    const texts = new Map([['en', message.en]]);
    const translated = engineRows.get(message.key);
    if (!translated) {
      errors.push(`${where}: no translations; add a row to ${ENGINE_TABLE}`);
    } else {
      for (const locale of LAZY_LOCALES) {
        const text = translated.row[locale];
        texts.set(locale, typeof text === 'string' ? text : '');
      }
    }
    add({ key: message.key, texts, where });
  }
  const engineKeys = new Set(inputs.engineMessages.map((m) => m.key));
  for (const [key, { where }] of engineRows) {
    if (!engineKeys.has(key)) errors.push(`${where}: no engine message has this key; remove the row`);
  }
  return { entries, interfaceKeys, errors };
}

/**
 * Every fault of the catalogues: table shape, empty or untrimmed keys,
 * missing or empty translations, placeholders that differ from the key's,
 * keys defined twice, keys used in code but in no table, table keys no code
 * uses, engine messages without translations.
 * @param {CatalogInputs} inputs
 * @returns {string[]}
 */
export function checkCatalogs(inputs) {
  const { entries, interfaceKeys, errors } = collect(inputs);
  const { uses, errors: extractionErrors } = extractKeys(inputs.sources);
  errors.push(...extractionErrors);
  const used = new Set();
  for (const use of uses) {
    used.add(use.key);
    if (!entries.has(use.key)) errors.push(`${use.where}: key ${JSON.stringify(use.key)} is in no table`);
  }
  for (const [key, where] of interfaceKeys) {
    if (!used.has(key)) errors.push(`${where}: no code uses this key; remove the row`);
  }
  return errors;
}

// ---------------------------------------------------------------- generating

/**
 * The eleven catalogues, each as [key, text] in key order (UTF-16 code units).
 * Only meaningful for inputs that pass the check.
 * @param {CatalogInputs} inputs
 * @returns {Map<Locale, [string, string][]>}
 */
export function buildCatalogs(inputs) {
  const { entries } = collect(inputs);
  const keys = [...entries.keys()].sort(compareCodeUnits);
  /** @type {Map<Locale, [string, string][]>} */
  const out = new Map();
  for (const locale of TRANSLATED_LOCALES) {
    out.set(
      locale,
      keys.map((key) => [key, entries.get(key)?.texts.get(locale) ?? '']),
    );
  }
  return out;
}

/**
 * @param {Locale} locale
 * @param {[string, string][]} entries
 */
export function renderCatalogModule(locale, entries) {
  const lines = entries.map(([key, text]) => `  [${JSON.stringify(key)}, ${JSON.stringify(text)}],`);
  return (
    `// Generated by ui/tools/i18n/generate.mjs from src/i18n/tables and the engine's messages: do not edit.\n` +
    `// The ${locale} catalogue: Russian source text → text.\n` +
    `const entries: readonly (readonly [string, string])[] = [\n${lines.join('\n')}\n];\n\n` +
    `export default new Map<string, string>(entries);\n`
  );
}

/**
 * File name → text of every generated module.
 * @param {CatalogInputs} inputs
 * @returns {Map<string, string>}
 */
export function generatedModules(inputs) {
  /** @type {Map<string, string>} */
  const files = new Map();
  for (const [locale, entries] of buildCatalogs(inputs)) files.set(`${locale}.ts`, renderCatalogModule(locale, entries));
  return files;
}

/**
 * Generated modules that differ from what the inputs give.
 * @param {Map<string, string>} expected
 * @param {string} dir
 * @returns {string[]}
 */
export function staleModules(expected, dir) {
  /** @type {string[]} */
  const errors = [];
  const present = existsSync(dir) ? readdirSync(dir).filter((name) => name.endsWith('.ts')) : [];
  for (const [name, text] of expected) {
    const file = path.join(dir, name);
    if (!existsSync(file)) errors.push(`${file}: missing; run node ui/tools/i18n/generate.mjs`);
    else if (readFileSync(file, 'utf8') !== text) errors.push(`${file}: out of date; run node ui/tools/i18n/generate.mjs`);
  }
  for (const name of present) {
    if (!expected.has(name)) errors.push(`${path.join(dir, name)}: not a catalogue; remove it`);
  }
  return errors;
}

/**
 * The command-line options shared by the generator and the check.
 * @param {string[]} argv
 * @param {string} uiRoot
 */
export function parseArguments(argv, uiRoot) {
  let engine = layout(uiRoot).defaultEngineMessages;
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--engine' && argv[i + 1] !== undefined) engine = path.resolve(argv[++i] ?? '');
    else if (arg?.startsWith('--engine=')) engine = path.resolve(arg.slice('--engine='.length));
    else throw new InputError(`unknown argument ${JSON.stringify(arg)}; usage: [--engine <engine-messages.json>]`);
  }
  return { engine };
}

/**
 * @param {string} uiRoot
 * @param {string} engineFile
 * @returns {CatalogInputs}
 */
export function readInputs(uiRoot, engineFile) {
  const where = layout(uiRoot);
  return {
    tables: readTables(where.tables),
    engineMessages: readEngineMessages(engineFile),
    sources: readSources(where.src),
  };
}
