// The catalogue tools (ui/tools/i18n): key extraction, the completeness
// check and the generated modules, on small in-memory inputs.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import ts from 'typescript';
import { afterAll, describe, expect, it } from 'vitest';
import {
  buildCatalogs,
  checkCatalogs,
  ENGINE_TABLE,
  engineMessagesOf,
  extractKeys,
  generatedModules,
  InputError,
  readEngineMessages,
  renderCatalogModule,
  staleModules,
  type CatalogInputs,
  type EngineMessage,
} from '../../tools/i18n/lib.mjs';

const LAZY = ['zh-CN', 'es', 'de', 'pl', 'uk', 'ro', 'lt', 'nb', 'nl', 'fr'] as const;

/** A row whose every translation is the English text tagged with its language. */
function row(ru: string, en: string, columns: readonly string[] = ['en', ...LAZY]): Record<string, string> {
  const out: Record<string, string> = { ru };
  for (const locale of columns) out[locale] = locale === 'en' ? en : `${en} (${locale})`;
  return out;
}

const engineMessage = (key: string, en: string, params: string[] = []): EngineMessage => ({ key, en, params, rendered: false });

function validInputs(): CatalogInputs {
  return {
    tables: [
      { file: 'shell.json', rows: [row('Сохранить', 'Save'), row('Строка {p0} из {p1}', 'Row {p0} of {p1}')] },
      { file: ENGINE_TABLE, rows: [row('Груз {p0} не помещается', '{p0} does not fit', LAZY)] },
    ],
    engineMessages: [engineMessage('Груз {p0} не помещается', '{p0} does not fit', ['p0'])],
    sources: [
      {
        path: 'shell/Bar.tsx',
        text: "const ROW = msg('Строка {p0} из {p1}');\nexport const Bar = () => <b title={translate(ROW)}>{translate('Сохранить')}</b>;\n",
      },
    ],
  };
}

type Mutation = (inputs: CatalogInputs) => void;
const tableRows = (inputs: CatalogInputs, index: number) => inputs.tables[index]?.rows as Record<string, unknown>[];
const firstRow = (inputs: CatalogInputs, table = 0) => tableRows(inputs, table)[0] as Record<string, unknown>;

describe('checkCatalogs', () => {
  it('passes complete inputs', () => {
    expect(checkCatalogs(validInputs())).toEqual([]);
  });

  it.each<[string, Mutation, RegExp]>([
    ['a missing translation', (i) => void delete firstRow(i).de, /shell\.json row 1 \("Сохранить"\): de text is missing/],
    ['an empty translation', (i) => void (firstRow(i).fr = ' '), /fr text is empty/],
    ['a translation that is no text', (i) => void (firstRow(i).nb = 5), /nb text is missing/],
    ['a translation missing a placeholder', (i) => void (tableRows(i, 0)[1]!.uk = 'Рядок {p0}'), /uk text has placeholders \{p0\}, its key has \{p0, p1\}/],
    ['a placeholder in a look-alike alphabet', (i) => void (tableRows(i, 0)[1]!.uk = 'Рядок {р0} з {p1}'), /uk text has placeholders \{p1\}/],
    ['an English text with an extra placeholder', (i) => void (firstRow(i).en = 'Save {p0}'), /en text has placeholders \{p0\}, its key has \{\}/],
    ['a key with blanks around it', (i) => void (firstRow(i).ru = 'Сохранить '), /the key "Сохранить " has white space around it/],
    ['an empty key', (i) => void (firstRow(i).ru = ''), /the key is empty/],
    ['an unknown column', (i) => void (firstRow(i).pt = 'Salvar'), /unknown column "pt"/],
    ['English in the engine table', (i) => void (firstRow(i, 1).en = 'x'), /unknown column "en" \(English comes from the engine\)/],
    ['a table that is no list', (i) => void (i.tables[0]!.rows = { ru: 'x' }), /shell\.json: expected a list of rows/],
    ['a key defined twice', (i) => void tableRows(i, 0).push(row('Сохранить', 'Save')), /"Сохранить" is defined twice/],
    ['one key with two English texts', (i) => void tableRows(i, 0).push(row('Сохранить', 'Store')), /two English texts, "Save" .* and "Store"/],
    ['an interface row repeating an engine key', (i) => void tableRows(i, 0).push(row('Груз {p0} не помещается', 'Cargo {p0} too big')), /two English texts/],
    ['a key used in code but in no table', (i) => void i.sources.push({ path: 'a.ts', text: "\n\ntranslate('Удалить');" }), /a\.ts:3: key "Удалить" is in no table/],
    ['a table key no code uses', (i) => void tableRows(i, 0).push(row('Удалить', 'Delete')), /\("Удалить"\): no code uses this key/],
    ['an engine message without translations', (i) => void i.engineMessages.push(engineMessage('Нет места', 'No room')), /engine message "Нет места": no translations; add a row to engine\.json/],
    ['an engine row for no message', (i) => void tableRows(i, 1).push(row('Старое', 'Old', LAZY)), /\("Старое"\): no engine message has this key/],
    ['an engine message whose params differ from its key', (i) => void (i.engineMessages[0]!.params = []), /declares params \{\}, its key has \{p0\}/],
    ['an engine English text without the placeholder', (i) => void (i.engineMessages[0]!.en = 'Does not fit'), /engine message .*: en text has placeholders \{\}/],
    ['an engine translation without the placeholder', (i) => void (firstRow(i, 1).lt = 'Netelpa'), /engine\.json row 1 .*: lt text has placeholders \{\}/],
  ])('reports %s', (_, mutate, expected) => {
    const inputs = validInputs();
    mutate(inputs);
    const errors = checkCatalogs(inputs);
    expect(errors.join('\n')).toMatch(expected);
  });
});

describe('extractKeys', () => {
  it.each<[string, string, string[], RegExp | undefined]>([
    ['the first argument of translate', "translate('Сохранить', { p0: 1 })", ['Сохранить'], undefined],
    ['a method named translate', 'i18n.translate("Открыть")', ['Открыть'], undefined],
    ['the second argument of translateText', 'translateText(locale, `Закрыть`)', ['Закрыть'], undefined],
    ['a marked constant', "const KEY = msg('Готово');", ['Готово'], undefined],
    ['a marked constant in a .tsx file', "const Y = <i>{translate(msg('Да'))}</i>;", ['Да'], undefined],
    ['a translated variable is no key', 'translate(reason)', [], undefined],
    ['msg of a variable', 'msg(text)', [], /msg\(\) takes the key as one string literal/],
    ['an unmarked Russian literal', "const KEY = 'Готово';", [], /Russian text outside msg\(\)\/translate\(\): "Готово"/],
    ['Russian JSX text', 'const X = <p>Привет</p>;', [], /Russian text outside .*"Привет"/],
    ['a Russian JSX attribute', 'const X = <p title="Подсказка" />;', [], /"Подсказка"/],
    ['a Russian template with a value', 'translate(`Груз ${name}`)', [], /Russian text outside .*"Груз"/],
    ['Russian in a comment', '// Комментарий\nconst a = 1;', [], undefined],
    ['Russian text marked as untranslated', "// i18n-ignore: shown as it is\nconst names = ['Русский', 'Українська'];", [], undefined],
  ])('%s', (_, text, keys, error) => {
    const file = text.includes('<') ? 'x.tsx' : 'x.ts';
    const { uses, errors } = extractKeys([{ path: file, text }]);
    expect(uses.map((use) => use.key)).toEqual(keys);
    if (error) expect(errors.join('\n')).toMatch(error);
    else expect(errors).toEqual([]);
  });
});

describe('the engine messages file', () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'i18n-tools-'));
  afterAll(() => rmSync(dir, { recursive: true, force: true }));
  const list = [engineMessage('Груз {p0} не помещается', '{p0} does not fit', ['p0'])];

  it.each<[string, unknown]>([
    ['the bare list', list],
    ["the engine's answer", { ok: true, value: list }],
  ])('is read as %s', (_, value) => {
    expect(engineMessagesOf(value, 'x')).toEqual(list);
  });

  it.each<[string, unknown, RegExp]>([
    ['a refusal', { ok: false, error: { message: 'unknown operation: messages.catalog' } }, /the engine refused: unknown operation/],
    ['no list', { key: 'x' }, /expected a list/],
    ['an entry without English', [{ key: 'x', params: [], rendered: false }], /x\[0\]: expected \{key/],
  ])('is refused for %s', (_, value, message) => {
    expect(() => engineMessagesOf(value, 'x')).toThrow(message);
  });

  it('fails with a clear message when absent', () => {
    const file = path.join(dir, 'absent.json');
    expect(() => readEngineMessages(file)).toThrow(InputError);
    expect(() => readEngineMessages(file)).toThrow(`${file} does not exist`);
  });

  it('is refused when it is not JSON', () => {
    const file = path.join(dir, 'broken.json');
    writeFileSync(file, '[{"key":');
    expect(() => readEngineMessages(file)).toThrow(/not JSON/);
  });
});

describe('generation', () => {
  it('merges the engine messages: English from the engine, translations from its table, keys in code-unit order', () => {
    const catalogs = buildCatalogs(validInputs());
    expect([...catalogs.keys()]).toEqual(['en', ...LAZY]);
    expect(catalogs.get('en')).toEqual([
      ['Груз {p0} не помещается', '{p0} does not fit'],
      ['Сохранить', 'Save'],
      ['Строка {p0} из {p1}', 'Row {p0} of {p1}'],
    ]);
    expect(catalogs.get('de')?.[0]).toEqual(['Груз {p0} не помещается', '{p0} does not fit (de)']);
  });

  it('writes modules whose map keeps "__proto__" and "constructor" as plain keys', async () => {
    const text = renderCatalogModule('en', [
      ['__proto__', 'a'],
      ['constructor', 'b'],
      ['Кавычки "и" \\ \u2028', 'c'],
    ]);
    const script = ts.transpileModule(text, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } }).outputText;
    const module = (await import(`data:text/javascript,${encodeURIComponent(script)}`)) as { default: Map<string, string> };
    expect([...module.default]).toEqual([
      ['__proto__', 'a'],
      ['constructor', 'b'],
      ['Кавычки "и" \\ \u2028', 'c'],
    ]);
  });

  it('reports generated modules that are missing, out of date or foreign', () => {
    const dir = mkdtempSync(path.join(tmpdir(), 'i18n-generated-'));
    try {
      const expected = generatedModules(validInputs());
      for (const [name, text] of expected) writeFileSync(path.join(dir, name), text);
      expect(staleModules(expected, dir)).toEqual([]);
      writeFileSync(path.join(dir, 'de.ts'), 'old');
      rmSync(path.join(dir, 'fr.ts'));
      writeFileSync(path.join(dir, 'pt.ts'), '');
      expect(staleModules(expected, dir).map((e) => e.replace(dir + path.sep, ''))).toEqual([
        'de.ts: out of date; run node ui/tools/i18n/generate.mjs',
        'fr.ts: missing; run node ui/tools/i18n/generate.mjs',
        'pt.ts: not a catalogue; remove it',
      ]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
