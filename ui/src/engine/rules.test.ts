// The small record rules the interface keeps in TypeScript, run beside the
// engine over the same fixtures: where the engine has the rule, both must
// give the same answer.
import * as z from 'zod';
import { describe, expect, it } from 'vitest';
import { readAnswer } from './answers';
import { axleProject, box, fourBoxes, project } from './projects.fixture';
import type { CargoItem, Locale, Project } from './records';
import {
  cargoKindLabel,
  containerAt,
  documentLanguageOf,
  documentSecondaryLanguageOf,
  knownMass,
  knownUnitWeight,
  projectCapacity,
  rotationKind,
  unitVolume,
} from './records';
import { planningEngine } from './wasm.fixture';

const engine = await planningEngine();

const measures = z.strictObject({
  bodies: z.array(z.looseObject({ preset: z.string() })),
  capacity: z.number(),
  rows: z.array(z.strictObject({ id: z.string(), unitVolume: z.number(), knownMass: z.number(), rotation: z.enum(['horizontal', 'all']) })),
});
const engineMeasures = (subject: Project) =>
  readAnswer('records.measures', measures, engine.engine.value('records.measures', { project: subject }));

const second = { ...fourBoxes.equipment, preset: '20dc', length: 589.8, width: 235.2, height: 239.3 };
const rows: CargoItem[] = [
  box('upright', 2),
  box('free', 1, 50, { upright: false }),
  box('pinned', 1, 50, { upright: false, rotation: 'horizontal' }),
  box('unknown', 3, 40, { weight: null }),
  box('roll', 2, 40, { shape: 'cylinder', cylinderKind: 'roll', height: 120 }),
  box('lying', 1, 40, { shape: 'cylinder', cylinderKind: 'roll', rotation: 'horizontal', height: 120 }),
  box('bucket', 4, 30, { shape: 'cylinder', cylinderKind: 'bucket', rotation: 'all' }),
  box('plain-cylinder', 1, 30, { shape: 'cylinder', rotation: 'all' }),
];
const fixtures: [string, Project][] = [
  ['four boxes', fourBoxes],
  ['an axle project', axleProject],
  [
    'every row kind in two bodies',
    project(rows, { equipment: { ...fourBoxes.equipment, count: 2 }, containers: [fourBoxes.equipment, second] }),
  ],
  ['two vehicles of one body', project(rows.slice(0, 3), { equipment: { ...fourBoxes.equipment, count: 2 } })],
];

describe('record rules kept in TypeScript', () => {
  it.each(fixtures)('agree with the engine for %s', (_, subject) => {
    const theirs = engineMeasures(subject);
    expect(projectCapacity(subject)).toBeCloseTo(theirs.capacity, 9);
    expect(theirs.bodies.map((_, index) => containerAt(subject, index))).toEqual(theirs.bodies);
    expect(
      subject.cargo.map((row) => ({ id: row.id, unitVolume: unitVolume(row), knownMass: knownMass(row), rotation: rotationKind(row) })),
    ).toEqual(theirs.rows);
    for (const row of subject.cargo) {
      expect(knownUnitWeight(row) ?? 0).toBe(knownMass(row));
      // A bucket stands: one orientation, whatever its rotation says.
      if (cargoKindLabel(row) === 'Ведро') expect(engine.allowedOrientations(row), row.id).toHaveLength(1);
    }
  });

  it('take a document language exactly when the engine accepts it', () => {
    const languages: unknown[] = ['en', 'ru', 'zh-CN', 'es', 'de', 'pl', 'uk', 'ro', 'lt', 'nb', 'nl', 'fr', 'zh', 'EN', 'pt', ''];
    for (const language of languages) {
      const subject = { ...fourBoxes, documentLanguage: language as Locale };
      const accepted = engine.validateProject(subject).length === 0;
      expect(documentLanguageOf(subject, 'de') === language, String(language)).toBe(accepted);
      if (!accepted) expect(documentLanguageOf(subject, 'de')).toBe('de');
    }
    expect(documentSecondaryLanguageOf({ ...fourBoxes, documentSecondaryLanguage: 'ru' }, 'en')).toBe('ru');
    expect(documentSecondaryLanguageOf({ ...fourBoxes, documentSecondaryLanguage: 'ru' }, 'ru')).toBeUndefined();
    expect(documentSecondaryLanguageOf(fourBoxes, 'ru')).toBeUndefined();
  });

  it('label rows by their kind', () => {
    expect(rows.map(cargoKindLabel)).toEqual([
      'Прямоугольный',
      'Прямоугольный',
      'Прямоугольный',
      'Прямоугольный',
      'Рулон',
      'Рулон',
      'Ведро',
      'Ведро',
    ]);
  });
});
