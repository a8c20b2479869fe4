import { renderToStaticMarkup } from 'react-dom/server';
import { beforeAll, describe, expect, it } from 'vitest';
import { fourBoxes } from '../../engine/projects.fixture';
import type { HistoryEntry, LayoutHistory, Plan } from '../../engine';
import { setLocale } from '../../i18n';
import { historyListing, LoadHistoryModal, type LoadHistoryModalProps } from './LoadHistoryModal';

beforeAll(async () => {
  await setLocale('en');
});

const plan = { placements: [{ unitId: 'a:1' }, { unitId: 'a:2' }] } as unknown as Plan;

function entries(count: number, withPlan: (n: number) => boolean = () => true): HistoryEntry[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `e${i + 1}`,
    number: i + 1,
    createdAt: '2026-02-03T04:05:06.000Z',
    reason: 'Пересчитана загрузка',
    project: fourBoxes,
    ...(withPlan(i + 1) ? { plan } : {}),
  }));
}

const historyOf = (list: HistoryEntry[], anchorId?: string): LayoutHistory => ({
  entries: list,
  currentId: list.at(-1)!.id,
  ...(anchorId ? { anchorId } : {}),
});

const render = (props: Partial<LoadHistoryModalProps>) =>
  renderToStaticMarkup(
    <LoadHistoryModal
      history={undefined}
      disabled={false}
      nativeFileDialogs
      onRestore={() => {}}
      onAnchor={() => {}}
      onClose={() => {}}
      renderPreview={(_project, shown) => <i data-testid="preview">{shown ? 'plan' : 'none'}</i>}
      renderQuality={() => <i data-testid="quality" />}
      {...props}
    />,
  );

const count = (html: string, text: string) => html.split(text).length - 1;

describe('the list', () => {
  const history = entries(23);
  it.each([
    [5, [23, 22, 21, 20, 19], 18],
    [15, [23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9], 8],
    [25, Array.from({ length: 23 }, (_, i) => 23 - i), 0],
  ])('with %i asked for lists these newest first and hides the rest', (shown, numbers, hidden) => {
    const listing = historyListing(history, shown);
    expect(listing.listed.map((e) => e.number)).toEqual(numbers);
    expect(listing.hidden).toBe(hidden);
  });

  it('shows five entries of 23 with the count of the rest, the tags and the current preview', () => {
    const html = render({ history: historyOf(history, 'e21') });
    expect(count(html, 'data-testid="history-entry"')).toBe(5);
    expect(html).toContain('Show earlier · 18');
    expect(html).toContain('Version 23 · Loading recalculated');
    expect(html).toContain('2 units');
    expect(html).toMatch(/data-tag="current">Current</);
    expect(html).toMatch(/data-tag="anchor">Support base</);
    expect(html).toContain('Support base · v21');
    expect(html).toContain('Version preview 23');
    expect(count(html, 'data-testid="quality"')).toBe(1);
  });

  it('shows stored Russian reasons in English, numbered ones included', () => {
    const list = entries(3).map((e, i) => ({ ...e, reason: ['Состояние до изменений', 'Изменён груз: Box a', 'Восстановлена версия 1'][i]! }));
    const html = render({ history: historyOf(list) });
    expect(html).toContain('Version 1 restored');
    expect(html).toContain('Cargo modified: Box a');
    expect(html).not.toMatch(/[А-Яа-я]/);
  });

  it('says the first change will create the history when there is none', () => {
    const html = render({ history: undefined, nativeFileDialogs: false });
    expect(html).toContain('The first change or calculation will automatically create history.');
    expect(html).toContain('Local history is stored in this browser');
    expect(html).not.toContain('history-restore');
  });
});

describe('the footer', () => {
  it('offers no restore for the current entry, and no anchor for one without a plan', () => {
    const html = render({ history: historyOf(entries(3, (n) => n !== 3)) });
    expect(html).not.toContain('history-restore');
    expect(html).not.toContain('history-make-anchor');
    expect(html).toContain('Original data');
    expect(html).toContain('data-testid="preview">none');
    expect(html).not.toContain('data-testid="quality"');
  });

  it('disables the anchor while disabled and says why', () => {
    const html = render({ history: historyOf(entries(2)), disabled: true });
    expect(html).toContain('Wait for saving to finish, then try the change again.');
    expect(html).toMatch(/data-testid="history-make-anchor" disabled=""/);
  });
});
