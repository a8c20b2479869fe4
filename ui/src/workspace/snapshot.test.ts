import { beforeAll, describe, expect, it, vi } from 'vitest';
import { aiStateKey } from '../ai';
import type { CheckSubject, PlanningChecks, PlanningEngine, Project } from '../engine';
import { planningEngine } from '../engine/wasm.fixture';
import {
  createWorkspaceSnapshot,
  normalizeWorkspaceSnapshot,
  redactWorkspaceSecrets,
  WorkspaceCorruptError,
  WorkspaceLimitError,
  WorkspaceUnsupportedError,
} from '.';
import { acceptRecordsInSteps } from './accepted-records';
import { box } from '../engine/projects.fixture';
import { fromFile, sampleSnapshot, TIME } from './snapshot.fixture';

let engine: PlanningEngine;
let valid: any;

beforeAll(async () => {
  engine = await planningEngine();
  valid = fromFile(sampleSnapshot(engine));
});

const normalize = (value: unknown) => normalizeWorkspaceSnapshot(value, engine);
const outcome = (value: unknown): string => {
  try {
    normalize(value);
    return 'ok';
  } catch (error) {
    if (error instanceof WorkspaceUnsupportedError) return 'unsupported';
    if (error instanceof WorkspaceLimitError) return `limit: ${error.texts.join(' | ')}`;
    if (error instanceof WorkspaceCorruptError) return 'corrupt';
    throw error;
  }
};

const KEY = 'sk-or-v1-' + 'k'.repeat(24);
const TOKEN_BODY = 'T'.repeat(43);

describe('normalizeWorkspaceSnapshot', () => {
  it('accepts the sample as it is', () => {
    expect(outcome(fromFile(valid))).toBe('ok');
  });

  // Each case changes one thing of a valid snapshot read from a file.
  const ROWS = 'limit: В проекте допускается до 500 позиций груза.';
  const UNITS = 'limit: В проекте допускается до 2500 исходных грузовых мест с учётом содержимого поддонов.';
  const rows = (count: number, quantity = 1) => Array.from({ length: count }, (_, i) => box(`r${i}`, quantity, 10));
  const cases: [string, (s: any) => unknown, string][] = [
    // A project over a limit is not damaged: the refusal names the limit.
    ['a project of 501 rows', (s) => void (s.workspace.projects[1].cargo = rows(501)), ROWS],
    ['a project of 2,000 rows', (s) => void (s.workspace.projects[1].cargo = rows(2000)), ROWS],
    ['a project of 2,501 units in 3 rows', (s) => void (s.workspace.projects[1].cargo = [box('a', 1000), box('b', 1000), box('c', 501)]), UNITS],
    ['a project over both limits', (s) => void (s.workspace.projects[1].cargo = rows(501, 5)), `${ROWS} | В проекте допускается до 2500 исходных грузовых мест с учётом содержимого поддонов.`],
    ['a history entry of 501 rows', (s) => void (s.workspace.histories.p2.entries[0].project.cargo = rows(501)), ROWS],
    ['a project of 500 rows and 2,500 units, one of them invalid', (s) => void (s.workspace.projects[1].cargo = [...rows(499, 5), box('z', 5, 0)]), 'corrupt'],
    ['schemaVersion 2 with everything else malformed', () => ({ schemaVersion: 2, workspace: 5, format: null }), 'unsupported'],
    ['a language tag outside the twelve', (s) => void (s.preferences.language = 'fr-CA'), 'unsupported'],
    ['a document language tag outside the twelve, inside a project', (s) => void (s.workspace.projects[1].documentLanguage = 'pt-BR'), 'unsupported'],
    ['an unknown language tag and an extra key', (s) => void ((s.preferences.language = 'fr-CA'), (s.preferences.extra = 1)), 'corrupt'],
    ['a ten-letter language', (s) => void (s.preferences.language = 'abcdefghij'), 'corrupt'],
    ['a number as language', (s) => void (s.preferences.language = 42), 'corrupt'],
    ['two projects with one id', (s) => void (s.workspace.projects[1].id = 'p1'), 'corrupt'],
    ['an activeId naming no project', (s) => void (s.workspace.activeId = 'p9'), 'corrupt'],
    ['a plan under an unknown id', (s) => void (s.workspace.plans.p9 = s.workspace.plans.p1), 'corrupt'],
    ['a plan whose fingerprint no longer matches', (s) => void (s.workspace.projects[0].cargo[0].name = 'Renamed'), 'corrupt'],
    ['an extra key in preferences.editor', (s) => void (s.preferences.editor.grid = true), 'corrupt'],
    ['restoredFrom naming another project’s entry', (s) => void (s.workspace.histories.p1.entries[0].restoredFrom = 'h2'), 'corrupt'],
    ['a history entry of another project', (s) => void (s.workspace.histories.p2.entries[0].project = s.workspace.projects[0]), 'corrupt'],
    ['a history whose last entry is not current', (s) => void (s.workspace.histories.p1.currentId = 'h0'), 'corrupt'],
    [
      'a conversation keyed by an unknown project',
      (s) => void (s.personalAI.conversations.conversations.p9 = { turns: [], draft: null }),
      'corrupt',
    ],
    ['a timestamp Date.parse takes but RFC 3339 does not', (s) => void (s.workspace.projects[0].updatedAt = 'Jan 1 2026'), 'corrupt'],
    ['an invalid project', (s) => void (s.workspace.projects[1].cargo[0].length = 0), 'corrupt'],
    ['two catalogue items with one id', (s) => void s.workspace.catalog.push(s.workspace.catalog[0]), 'corrupt'],
    ['a catalogue item the engine refuses', (s) => void (s.workspace.catalog[0].quantity = 0), 'corrupt'],
    ['damaged AI settings', (s) => void (s.personalAI.settings.maxOutputTokens = 100), 'corrupt'],
    ['a null where a key is optional', (s) => void (s.workspace.projects[0].floorFirst = null), 'corrupt'],
    ['product codes of no catalogue item', (s) => void (s.workspace.catalogIdentity = { c9: { productId: 'P', codes: [] } }), 'corrupt'],
    [
      'a product code not in normal form',
      (s) => void (s.workspace.catalogIdentity = { c1: { productId: 'P', codes: [{ scheme: 'sku', value: 'ab-1' }] } }),
      'corrupt',
    ],
    [
      'a GTIN whose check digit is wrong',
      (s) => void (s.workspace.catalogIdentity = { c1: { productId: 'P', codes: [{ scheme: 'gtin', value: '4006381333932' }] } }),
      'corrupt',
    ],
  ];
  it.each(cases)('%s', (_, change, expected) => {
    const snapshot = fromFile(valid);
    const replaced = change(snapshot);
    expect(outcome(replaced ?? snapshot)).toBe(expected);
  });

  it('after its records were accepted step by step, checks none of them again', async () => {
    const snapshot = fromFile(valid);
    let calls = 0;
    let most = 0;
    const counting: PlanningEngine = new Proxy(engine, {
      get: (target, name, receiver) => {
        const member = Reflect.get(target, name, receiver);
        if (!['validateProject', 'verifyPlan', 'planFingerprint'].includes(String(name))) return typeof member === 'function' ? member.bind(target) : member;
        return (...args: unknown[]) => {
          calls++;
          most = Math.max(most, calls);
          return (member as (...a: unknown[]) => unknown).apply(target, args);
        };
      },
    });
    let pauses = 0;
    await acceptRecordsInSteps(snapshot, counting, async () => {
      pauses++;
      calls = 0;
    });
    // Each step holds at most one project's validation or one plan's check and fingerprint.
    expect(most).toBeLessThanOrEqual(2);
    expect(pauses).toBeGreaterThanOrEqual(5);
    calls = 0;
    expect(normalizeWorkspaceSnapshot(snapshot, counting).workspace.projects).toHaveLength(2);
    expect(calls).toBe(0);
  });

  it('with the checks worked out ahead, hands them every project with its plan and every history entry first, and asks none itself', async () => {
    const snapshot = fromFile(valid);
    const page = await planningEngine();
    const asked = vi.spyOn(page.engine, 'callText');
    const handed: CheckSubject[] = [];
    const ahead = async (subjects: readonly CheckSubject[]) => {
      handed.push(...subjects);
      // Another engine instance stands in for the worker's.
      for (const { project, plan } of subjects) page.adoptCheckAnswers(project, plan, engine.checkAnswers(project, plan));
    };
    await acceptRecordsInSteps(snapshot, page, async () => {}, ahead);
    const result = normalizeWorkspaceSnapshot(snapshot, page);
    const { projects, plans, histories } = snapshot.workspace;
    expect(handed).toEqual([
      { project: projects[0], plan: plans.p1 },
      { project: projects[1] },
      { project: histories.p1.entries[0].project, plan: histories.p1.entries[0].plan },
      { project: histories.p2.entries[0].project },
    ]);
    // Only the catalogue item's small check is left to the page.
    const checking = ['project.validate', 'plan.verify', 'geometry.fingerprint'];
    const left = asked.mock.calls.filter(([op]) => checking.includes(op));
    expect(left.map(([op, request]) => [op, (JSON.parse(request) as { project: Project }).project.id])).toEqual([['project.validate', 'catalog']]);
    expect(result).toEqual(normalize(fromFile(valid)));
  });

  it('leaves what is wrong to the normaliser after its steps', async () => {
    const snapshot = fromFile(valid);
    snapshot.workspace.projects[1].cargo[0].length = 0;
    await acceptRecordsInSteps(snapshot, engine, async () => {});
    expect(outcome(snapshot)).toBe('corrupt');
  });

  it('keeps product codes in normal form', () => {
    const snapshot = fromFile(valid);
    const codes = [
      { scheme: 'gtin', value: '4006381333931' },
      { scheme: 'sku', value: 'AB-1' },
    ];
    snapshot.workspace.catalogIdentity = { c1: { productId: 'P-1', codes } };
    const result = normalize(snapshot);
    expect(result.workspace.catalogIdentity!.c1!.codes).toEqual(codes);
    expect(Object.getPrototypeOf(result.workspace.catalogIdentity)).toBeNull();
  });

  it('recomputes a current draft’s figures before from the stored state, and leaves an outdated one', () => {
    const snapshot = fromFile(valid);
    const [first, second] = snapshot.workspace.projects;
    const plan = snapshot.workspace.plans.p1;
    const quality = engine.layoutQuality(first, plan);
    const stale = { ...quality, placed: 99 };
    const draftOf = (project: Project, plan: unknown, baseStateKey: string) => ({
      turns: [
        {
          id: 't1',
          command: 'More room',
          model: 'm/x',
          status: 'completed',
          reply: { kind: 'proposal', reply: 'Try this', questions: [], actions: [], goal: 'space' },
          cost: null,
        },
      ],
      draft: { candidate: { project, plan, changes: ['x'], changedUnits: 0, before: stale, after: quality }, baseStateKey, turnId: 't1' },
    });
    // The second project has no stored plan: its draft stays as it is.
    const secondPlan = fromFile(engine.packProject(second));
    snapshot.personalAI.conversations.conversations = {
      p1: draftOf(first, plan, aiStateKey(first, plan, engine)),
      p2: draftOf(second, secondPlan, aiStateKey(second, secondPlan, engine)),
    };
    const result = normalize(fromFile(snapshot));
    expect(result.personalAI.conversations.conversations.p1!.draft!.candidate.before.placed).toBe(quality.placed);
    expect(result.personalAI.conversations.conversations.p2!.draft!.candidate.before.placed).toBe(99);
    expect(result.personalAI.conversations.conversations.p2!.draft!.candidate.after.placed).toBe(2);
    expect(normalize(result)).toBe(result);
  });

  it('checks the timestamp fixture against the reader it avoids', () => {
    // The point of our own reader: V8 takes this text.
    expect(Number.isNaN(Date.parse('Jan 1 2026'))).toBe(false);
  });

  it('refuses "__proto__" as a project id and as a plan key without touching Object.prototype', () => {
    const text = JSON.stringify(valid);
    for (const damaged of [
      text.replaceAll('"p2"', '"__proto__"'),
      text.replace('"plans":{"p1":', '"plans":{"__proto__":'),
      text.replace('"conversations":{}', '"conversations":{"__proto__":{"turns":[],"draft":null}}'),
    ]) {
      expect(outcome(JSON.parse(damaged))).toBe('corrupt');
    }
    expect(Object.prototype).not.toHaveProperty('placements');
    expect(Object.prototype).not.toHaveProperty('turns');
    expect(({} as { id?: unknown }).id).toBeUndefined();
  });

  it('returns a normalised snapshot as it came, and the same text after a round trip', () => {
    const once = normalize(fromFile(valid));
    expect(normalize(once)).toBe(once);
    const again = normalize(fromFile(once));
    expect(JSON.stringify(again)).toBe(JSON.stringify(once));
    expect(Object.getPrototypeOf(once.workspace.plans)).toBeNull();
  });

  it('rewrites a stored fingerprint to the canonical one and keeps the other records', () => {
    const snapshot = fromFile(valid);
    const canonical = snapshot.workspace.plans.p1.fingerprint;
    // The same inputs written with white space: the plan still belongs to its project.
    const reordered = JSON.stringify(JSON.parse(canonical), null, 1);
    expect(reordered).not.toBe(canonical);
    snapshot.workspace.plans.p1.fingerprint = reordered;
    snapshot.workspace.histories.p1.entries[0].plan.fingerprint = reordered;
    const result = normalize(snapshot);
    expect(result.workspace.plans.p1!.fingerprint).toBe(canonical);
    expect(result.workspace.histories!.p1!.entries[0]!.plan!.fingerprint).toBe(canonical);
    expect(result.workspace.projects).toBe(snapshot.workspace.projects);
    expect(result.workspace.histories!.p2).toBe(snapshot.workspace.histories.p2);
  });

  it('after a one-project change checks only that project again', () => {
    const calls: Project[] = [];
    const counting: PlanningChecks = {
      validateProject: (p) => (calls.push(p), engine.validateProject(p)),
      verifyPlan: (p, plan) => engine.verifyPlan(p, plan),
      planFingerprint: (p) => engine.planFingerprint(p),
      layoutQuality: (p, plan) => engine.layoutQuality(p, plan),
      transportPresetIds: () => engine.transportPresetIds(),
    };
    const first = normalizeWorkspaceSnapshot(fromFile(valid), counting);
    expect(calls.length).toBeGreaterThan(0);
    calls.length = 0;
    const renamed = { ...first.workspace.projects[1]!, name: 'Renamed' };
    const changed = { ...first, workspace: { ...first.workspace, projects: [first.workspace.projects[0]!, renamed] } };
    const second = normalizeWorkspaceSnapshot(changed, counting);
    expect(calls).toEqual([renamed]);
    expect(second.workspace.projects[1]).toBe(renamed);
    expect(second.workspace.plans).toBe(first.workspace.plans);
  });
});

describe('createWorkspaceSnapshot', () => {
  it('fills a new id and the current time, and normalises', () => {
    const { workspace, preferences, personalAI } = fromFile(valid);
    const made = createWorkspaceSnapshot(workspace, preferences, personalAI.settings, personalAI.conversations, engine);
    expect(made.workspaceId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(Date.parse(made.createdAt)).toBe(Date.parse(made.updatedAt));
    expect(Object.keys(made)).toEqual(['format', 'schemaVersion', 'workspaceId', 'createdAt', 'updatedAt', 'workspace', 'preferences', 'personalAI']);
    const kept = createWorkspaceSnapshot(workspace, preferences, personalAI.settings, personalAI.conversations, engine, {
      workspaceId: 'ws-1',
      createdAt: TIME,
      updatedAt: TIME,
    });
    expect(kept.workspaceId).toBe('ws-1');
    expect(() =>
      createWorkspaceSnapshot({ ...workspace, activeId: 'none' }, preferences, personalAI.settings, personalAI.conversations, engine),
    ).toThrow(WorkspaceCorruptError);
  });
});

describe('redactWorkspaceSecrets', () => {
  it('empties the AI key and replaces its text, provider-form keys and test tokens everywhere', () => {
    const snapshot = fromFile(valid);
    snapshot.personalAI.settings.apiKey = KEY;
    const rows = snapshot.workspace.projects[0].cargo;
    rows[0].note = `key ${KEY}.`;
    rows[0].name = `Crate sk-or-v1-abc_DEF-9 left`;
    snapshot.workspace.projects[1].cargo[0].note = `t qbk_test_${TOKEN_BODY} | short qbk_test_${TOKEN_BODY.slice(1)} | glued xqbk_test_${TOKEN_BODY}`;
    // The stored plan and the history entry were made on the project as it stands, key and all.
    const stored = snapshot.workspace.projects[0];
    snapshot.workspace.plans.p1 = fromFile(engine.packProject(stored));
    snapshot.workspace.histories.p1.entries[0].project = stored;
    snapshot.workspace.histories.p1.entries[0].plan = snapshot.workspace.plans.p1;
    const result = redactWorkspaceSecrets(snapshot, engine);
    const [first, second] = result.workspace.projects;
    expect(result.personalAI.settings.apiKey).toBe('');
    expect(result.workspace.plans.p1!.fingerprint).toBe(engine.planFingerprint(first!));
    expect(first!.cargo[0]!.note).toBe('key [redacted].');
    expect(first!.cargo[0]!.name).toBe('Crate [redacted] left');
    expect(second!.cargo[0]!.note).toBe(`t [redacted] | short qbk_test_${TOKEN_BODY.slice(1)} | glued xqbk_test_${TOKEN_BODY}`);
    expect(JSON.stringify(result)).not.toContain(KEY);
  });

  it('rewrites member names too, and keeps a snapshot without secrets as it is', () => {
    const clean = normalize(fromFile(valid));
    expect(redactWorkspaceSecrets(clean, engine)).toBe(clean);
    const text = JSON.stringify(valid).replaceAll('"p2"', `"${KEY}"`);
    const result = redactWorkspaceSecrets(JSON.parse(text), engine);
    expect(Object.keys(result.workspace.histories!)).toEqual(['p1', '[redacted]']);
    expect(result.workspace.projects[1]!.id).toBe('[redacted]');
  });
});
