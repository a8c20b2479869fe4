import { describe, expect, it, vi } from 'vitest';
import * as shape from './answers';
import { readAnswer } from './answers';
import type { HistoryState } from './facade';
import { fourBoxes, project, box } from './projects.fixture';
import type { HistoryEntry, LayoutHistory, Project } from './records';
import { Engine } from './runtime';
import { fixedHooks, planningEngine } from './wasm.fixture';

const NOW = '2026-03-04T05:06:07.000Z';
const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

const probe = await planningEngine();
const plan = probe.packProject(fourBoxes);
const edited: Project = { ...fourBoxes, name: 'Edited' };
const moreBoxes: Project = project([box('a', 5)]);

/** A sound history of `count` entries of one state, the anchor on entry `anchor` (1-based). */
function longHistory(count: number, anchor?: number): LayoutHistory {
  const entries: HistoryEntry[] = Array.from({ length: count }, (_, i) => ({
    id: `entry-${i + 1}`,
    number: i + 1,
    createdAt: NOW,
    reason: 'Изменено',
    project: fourBoxes,
    plan,
  }));
  const head = { entries, currentId: `entry-${count}` };
  return anchor === undefined ? head : { ...head, anchorId: `entry-${anchor}` };
}

/** What "history.record", which reads and checks the whole history, answers with the same time and random bytes. */
async function recordedWhole(
  history: LayoutHistory | null,
  before: HistoryState,
  after: HistoryState,
  reason: string,
  restoredFrom?: string,
): Promise<LayoutHistory> {
  const engine = await planningEngine();
  const answer = engine.engine.value('history.record', {
    history,
    before,
    after,
    reason,
    ...(restoredFrom === undefined ? {} : { restoredFrom }),
    now: NOW,
    random: hex(fixedHooks().random(32)),
  });
  const read = readAnswer('history.record', shape.historyOrMessage, answer);
  if (!('history' in read)) throw new Error(read.message.text);
  return read.history;
}

describe('recordHistoryChange', () => {
  const one = longHistory(1);
  const cases: [string, LayoutHistory | null, HistoryState, HistoryState, string?][] = [
    ['a first change writes the state before and the change', null, { project: fourBoxes, plan }, { project: edited }],
    ['an equal state adds nothing', one, { project: fourBoxes, plan }, { project: { ...fourBoxes, updatedAt: NOW }, plan }],
    ['a restore always appends', one, { project: fourBoxes, plan }, { project: fourBoxes, plan }, 'entry-1'],
    ['a state before that is not the current entry is recorded first', one, { project: edited }, { project: moreBoxes }],
    ['a plan that does not verify is left out', one, { project: fourBoxes, plan }, { project: moreBoxes, plan }],
    ['the anchor is kept', longHistory(3, 2), { project: edited }, { project: moreBoxes }],
  ];
  it.each(cases)('gives what the whole-history write gives: %s', async (_, history, before, after, restoredFrom) => {
    const engine = await planningEngine(undefined, fixedHooks(NOW));
    const appended = engine.recordHistoryChange(history, before, after, 'Изменено', restoredFrom);
    expect(appended).toEqual(await recordedWhole(history, before, after, 'Изменено', restoredFrom));
  });

  // The whole-history write would read all 20,000 entries; the answer is known.
  it('drops the oldest entries but the anchor at the cap', async () => {
    const engine = await planningEngine(undefined, fixedHooks(NOW));
    const full = longHistory(20_000, 1);
    const next = engine.recordHistoryChange(full, { project: edited }, { project: moreBoxes }, 'Изменено');
    expect(next.entries).toHaveLength(20_000);
    expect(next.entries.slice(0, 3).map((e) => e.id)).toEqual(['entry-1', 'entry-4', 'entry-5']);
    expect(next.entries.slice(-2).map((e) => [e.number, e.reason])).toEqual([
      [20_001, 'Состояние до изменений'],
      [20_002, 'Изменено'],
    ]);
    expect(next).toMatchObject({ currentId: next.entries.at(-1)!.id, anchorId: 'entry-1' });
  });

  it('keeps the kept entries and the history itself when nothing changes', async () => {
    const engine = await planningEngine(undefined, fixedHooks(NOW));
    const history = longHistory(10, 3);
    expect(engine.recordHistoryChange(history, { project: fourBoxes, plan }, { project: fourBoxes, plan }, 'Изменено')).toBe(history);
    const next = engine.recordHistoryChange(history, { project: fourBoxes, plan }, { project: edited }, 'Изменено');
    expect(next.entries.slice(0, 10).every((entry, i) => entry === history.entries[i])).toBe(true);
    expect(next).toMatchObject({ currentId: next.entries[10]!.id, anchorId: 'entry-3' });
    expect(next.entries[10]).toMatchObject({ number: 11, reason: 'Изменено', createdAt: NOW, project: { name: 'Edited' } });
  });

  it('sends the current entry, not the history', async () => {
    const engine = await planningEngine(undefined, fixedHooks(NOW));
    const history = longHistory(50);
    const calls = vi.spyOn(Engine.prototype, 'callText');
    engine.recordHistoryChange(history, { project: fourBoxes, plan }, { project: edited }, 'Изменено');
    const [[op, request]] = calls.mock.calls as [[string, string]];
    expect(op).toBe('history.append');
    expect(request).not.toContain('entry-');
    calls.mockRestore();
  });
});
