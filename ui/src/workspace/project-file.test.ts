import { beforeAll, describe, expect, it } from 'vitest';
import type { LayoutHistory, Plan, PlanningEngine, Project } from '../engine';
import { box, project } from '../engine/projects.fixture';
import { planningEngine } from '../engine/wasm.fixture';
import { exportProjectFile, FileRefusal, importProjectFile, PROJECT_FILE_MAX_BYTES } from '.';
import { pickedFile, recordingBridge, textOf } from './files.fixture';

const TIME = '2026-01-01T00:00:00.000Z';
let engine: PlanningEngine;
let subject: Project;
let plan: Plan;
let history: LayoutHistory;

beforeAll(async () => {
  engine = await planningEngine();
  subject = project([box('a', 4)], { id: 'p1', name: 'Shipment', reference: 'REF-7' });
  plan = engine.packProject(subject);
  const before = { ...subject, name: 'Draft' };
  history = {
    entries: [
      { id: 'h1', number: 1, createdAt: TIME, reason: 'Создание', project: before },
      { id: 'h2', number: 2, createdAt: TIME, reason: 'Расчёт', project: subject, plan },
    ],
    currentId: 'h2',
  };
});

/** The file the export writes, as bytes, and its parsed content. */
async function exported(p: Project, pl: Plan | null, h: LayoutHistory | null) {
  const host = recordingBridge();
  const result = await exportProjectFile(p, pl, h, engine, host.bridge);
  const call = host.exports[0]!;
  return { result, call, json: JSON.parse(textOf(call.bytes)) };
}

const fileOf = (value: unknown) => pickedFile('p.json', JSON.stringify(value));
const imported = (value: unknown, ids = ['new-1', 'new-2']) => {
  let next = 0;
  return importProjectFile(fileOf(value), engine, { newId: () => ids[next++]!, now: () => '2026-05-05T05:05:05.000Z' });
};

describe('exportProjectFile', () => {
  it('writes the project, the verified plan with the canonical fingerprint and the normalised history, indented by 2', async () => {
    const { result, call, json } = await exported(subject, plan, history);
    expect(result).toEqual({ status: 'saved', displayName: 'REF-7-project.json' });
    expect(call.mediaType).toBe('application/json');
    expect(Object.keys(json)).toEqual(['schemaVersion', 'project', 'plan', 'history']);
    expect(json.schemaVersion).toBe(1);
    expect(json.project).toEqual(subject);
    expect(json.plan.fingerprint).toBe(engine.planFingerprint(subject));
    expect(json.history.entries[1].plan.fingerprint).toBe(engine.planFingerprint(subject));
    expect(textOf(call.bytes)).toBe(JSON.stringify(json, null, 2));
  });

  it('leaves out a plan that no longer verifies, and names the file Quillabrandt without a reference', async () => {
    const changed = { ...subject, reference: '', cargo: [box('a', 4, 90)] };
    const { result, json } = await exported(changed, plan, null);
    expect(result).toEqual({ status: 'saved', displayName: 'Quillabrandt-project.json' });
    expect(Object.keys(json)).toEqual(['schemaVersion', 'project']);
  });

  it('fails on a history that fails the history check, before the host is asked', async () => {
    const host = recordingBridge();
    const broken = { ...history, currentId: 'h1' };
    await expect(exportProjectFile(subject, plan, broken, engine, host.bridge)).rejects.toThrow(new FileRefusal('Повреждена история раскладок'));
    expect(host.exports).toHaveLength(0);
  });
});

describe('importProjectFile', () => {
  it('reads an exported file back as a new project: new id everywhere, updated now, canonical plan', async () => {
    const { json } = await exported(subject, plan, history);
    const content = await imported(json);
    expect(content.project).toEqual({ ...subject, id: 'new-1', updatedAt: '2026-05-05T05:05:05.000Z' });
    expect(content.plan).toEqual({ ...plan, fingerprint: engine.planFingerprint(content.project) });
    expect(content.history!.entries.map((entry) => entry.project.id)).toEqual(['new-1', 'new-1']);
    expect(content.history!.entries.map((entry) => entry.id)).toEqual(['h1', 'h2']);
    // What comes back is a sound history of the new project.
    expect(engine.normalizeLayoutHistory(content.history)).toEqual(content.history);
  });

  it('gives two imports of one file two ids', async () => {
    const file = fileOf({ schemaVersion: 1, project: subject });
    const first = await importProjectFile(file, engine);
    const second = await importProjectFile(file, engine);
    expect(first.project.id).not.toBe(second.project.id);
    expect(first.project.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  const corrupted = 'Данные проекта повреждены';
  const notProject = 'Ожидается файл проекта Quillabrandt (версия 1)';
  it.each([
    // What is not JSON gets the file's own sentence, never the parser's words.
    ['a syntax error', '{"schemaVersion":1,', notProject],
    ['a NaN literal', '{"schemaVersion":1,"project":NaN}', notProject],
    ['nesting 100,000 deep', `{"schemaVersion":1,"project":${'['.repeat(100_000)}${']'.repeat(100_000)}}`, notProject],
    ['version 2', { schemaVersion: 2, project: {} }, 'Ожидается файл проекта Quillabrandt (версия 1)'],
    ['no project', { schemaVersion: 1 }, 'Ожидается файл проекта Quillabrandt (версия 1)'],
    ['an array', [1], 'Ожидается файл проекта Quillabrandt (версия 1)'],
    ['a name that is not text', (p: Project) => ({ schemaVersion: 1, project: { ...p, name: 5 } }), corrupted],
    ['a null project', { schemaVersion: 1, project: null }, corrupted],
    ['an unknown key in the project', (p: Project) => ({ schemaVersion: 1, project: { ...p, colour: 'red' } }), corrupted],
    ['an unknown key in a cargo row', (p: Project) => ({ schemaVersion: 1, project: { ...p, cargo: [{ ...p.cargo[0], extra: 1 }] } }), corrupted],
    ['an unknown key in the file', (p: Project) => ({ schemaVersion: 1, project: p, notes: '' }), corrupted],
    ['a plan of another shape', (p: Project, pl: Plan) => ({ schemaVersion: 1, project: p, plan: { ...pl, score: 1 } }), corrupted],
    ['a history entry of another shape', (p: Project, _: Plan, h: LayoutHistory) =>
      ({ schemaVersion: 1, project: p, history: { ...h, entries: [{ ...h.entries[0], tag: 'x' }, h.entries[1]] } }), corrupted],
    ['a stale plan', (p: Project, pl: Plan) => ({ schemaVersion: 1, project: { ...p, cargo: [box('a', 4, 90)] }, plan: pl }),
      'Сохранённая раскладка нарушает границы, опору, число мест или порядок загрузки'],
    ['a history whose last entry is not current', (p: Project, _: Plan, h: LayoutHistory) =>
      ({ schemaVersion: 1, project: p, history: { ...h, currentId: 'h1' } }), 'Повреждена история раскладок'],
  ] as const)('refuses %s', async (_, file, message) => {
    const value = typeof file === 'function' ? file(subject, plan, history) : file;
    const picked = typeof value === 'string' ? pickedFile('p.json', value) : fileOf(value);
    const outcome = importProjectFile(picked, engine);
    await expect(outcome).rejects.toBeInstanceOf(FileRefusal);
    await expect(outcome).rejects.toThrow(message);
    await expect(outcome).rejects.toHaveProperty('texts', [message]);
  });

  it('refuses an invalid project with its first four messages, one per line', async () => {
    const rows = Array.from({ length: 6 }, (_, i) => box(`r${i}`, 0, 100, { name: `Row ${i}` }));
    const expected = engine.validateProject({ ...subject, cargo: rows }).slice(0, 4);
    expect(expected.length).toBe(4);
    const error = await importProjectFile(fileOf({ schemaVersion: 1, project: { ...subject, cargo: rows } }), engine).catch((e) => e);
    expect(error).toBeInstanceOf(FileRefusal);
    expect(error.texts).toEqual(expected);
    expect(error.message).toBe(expected.join('\n'));
  });

  it('refuses 25,000,001 bytes before reading them, and takes 25,000,000', async () => {
    let read = false;
    const big = { name: 'p.json', size: PROJECT_FILE_MAX_BYTES + 1, arrayBuffer: async () => ((read = true), new ArrayBuffer(0)) };
    await expect(importProjectFile(big, engine)).rejects.toThrow(new FileRefusal('Файл проекта с историей должен быть меньше 25 МБ'));
    expect(read).toBe(false);
    const text = JSON.stringify({ schemaVersion: 1, project: subject });
    const padded = text + ' '.repeat(PROJECT_FILE_MAX_BYTES - text.length);
    expect((await importProjectFile(pickedFile('p.json', padded), engine)).project.name).toBe('Shipment');
  });
});
