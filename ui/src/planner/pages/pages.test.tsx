import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { fakeShellPorts } from '../../shell/host/shell-ports.fixture';
import { box, project } from '../../engine/projects.fixture';
import { planningEngine } from '../../engine/wasm.fixture';
import type { Workspace } from '../../workspace';
import { PlannerProvider } from '../context';
import { createPlannerSelectors, createPlannerStore } from '../state';
import { workspaceOf } from '../state/write.fixture';
import { codesText } from './CatalogPage';
import { PlannerPages, type OwnPage } from './Pages';
import type { PagePorts } from './ports';
import { modifiedText, projectsNewestFirst } from './ProjectsPage';

const engine = await planningEngine();

function render(page: OwnPage, workspace: Workspace, options: { blocked?: boolean; shell?: PagePorts['shell'] } = {}) {
  const store = createPlannerStore({ workspace });
  const write = { store, engine, stopRuns: () => {} };
  const ports: PagePorts = {
    write,
    exports: { store, engine, bridge: null },
    blocked: options.blocked ?? false,
    shell: options.shell === undefined ? fakeShellPorts() : options.shell,
    calculateLayout: () => false,
  };
  const html = renderToStaticMarkup(
    <PlannerProvider value={{ store, engine, select: createPlannerSelectors(engine) }}>
      <PlannerPages page={page} ports={ports} />
    </PlannerProvider>,
  );
  store.getState().dispose();
  return html;
}

const buttons = (html: string) => [...html.matchAll(/<button[^>]*>/g)].map((match) => match[0]);
const enabledCount = (html: string) => buttons(html).filter((tag) => !tag.includes('disabled')).length;

const older = project([box('a', 2), box('b', 3)], { id: 'old', name: 'Older', updatedAt: '2026-01-02T10:00:00.000Z' });
const newer = project([box('c', 1)], { id: 'new', name: 'Newer', reference: 'PO-7', updatedAt: '2026-05-09T08:30:00.000Z' });

describe('My Projects', () => {
  it('lists the cards newest first, the active one marked, with number, units, vehicles and time', () => {
    const html = render('projects', workspaceOf([older, newer]));
    expect([...html.matchAll(/data-project="([^"]+)"/g)].map((m) => m[1])).toEqual(['new', 'old']);
    const cards = html.split('data-testid="project-card"').slice(1);
    expect(cards[1]).toContain('aria-current="true"');
    expect(cards[1]).toContain('>Open<');
    expect(cards[0]).toContain('>Project<');
    expect(cards[0]).toContain('PO-7');
    expect(cards[1]).toContain('No number');
    expect(cards[1]).toContain('5 units');
    expect(cards[1]).toContain(`${older.equipment.count} × ${older.equipment.name}`);
    expect(cards[1]).toContain(`Modified ${modifiedText(older.updatedAt, 'en')}`);
    expect(cards[1]).toContain('aria-label="Duplicate project Older"');
    expect(cards[1]).toContain('title="Download JSON"');
  });

  it.each([
    ['with native file dialogs', fakeShellPorts(), 'Loading plans saved in this workspace.', 'save the workspace file'],
    ['without them', fakeShellPorts({ nativeFiles: false }), 'Saved loading plans in this browser.', 'use JSON'],
    ['without the shell', null, 'Saved loading plans in this browser.', 'use JSON'],
  ])('describes where projects are kept %s', (_, shell, description, note) => {
    const html = render('projects', workspaceOf([older]), { shell });
    expect(html).toContain(description);
    expect(html).toContain(note);
  });

  it('disables everything but the download while editing is blocked', () => {
    const html = render('projects', workspaceOf([older, newer]), { blocked: true });
    // One download per card stays.
    expect(enabledCount(html)).toBe(2);
    expect(html).toMatch(/<input[^>]*type="file"[^>]*accept="\.json"[^>]*disabled/);
  });

  it('orders by the update time as text, keeping equal times in workspace order', () => {
    const same = { ...older, id: 'same' };
    expect(projectsNewestFirst([older, newer, same]).map((p) => p.id)).toEqual(['new', 'old', 'same']);
    expect(modifiedText('not a time', 'en')).toBe('not a time');
    expect(modifiedText('2026-05-09T08:30:00.000Z', 'de')).toMatch(/9\. Mai/);
  });
});

describe('Cargo catalog', () => {
  const item = { ...box('t', 1), id: 'item', weight: null, stackable: false, shape: 'cylinder' as const };

  it('shows a tile with sizes, weight, rules and the codes of the item', () => {
    const workspace = workspaceOf([older], {
      catalog: [item, { ...box('u', 1), id: 'plain' }],
      catalogIdentity: { item: { productId: 'x', codes: [{ scheme: 'gtin', value: '4006381333931' }, { scheme: 'sku', value: 'A-1' }] } },
    });
    const html = render('catalog', workspace);
    const [first, second] = html.split('data-testid="catalog-item"').slice(1);
    expect(first).toContain('Weight not set · No cargo on top');
    expect(first).toContain('GTIN 4006381333931 · SKU A-1');
    expect(first).toContain('catalog-tile__mark--round');
    expect(second).toContain('10 kg/place · Stackable');
    expect(second).not.toContain('catalog-tile__codes');
    expect(second).toContain('aria-label="Delete from catalog Box u"');
  });

  it.each([
    ['rows in the project', [box('a', 1)], 2],
    ['no rows in the project', [], 0],
  ])('offers the empty state with %s', (_, cargo, enabled) => {
    const html = render('catalog', workspaceOf([project(cargo, { id: 'p' })]));
    expect(html).toContain('Your typical cargo');
    expect(html).toContain('Save current project cargo');
    expect(enabledCount(html)).toBe(enabled);
  });

  it('joins no codes to nothing', () => {
    expect(codesText(undefined)).toBe('');
  });
});

describe('How to work', () => {
  it.each([
    ['with bundled manuals', fakeShellPorts(), true],
    ['without the shell', null, false],
  ])('shows the manuals %s', (_, shell, bundled) => {
    const html = render('help', workspaceOf([older]), { shell });
    expect(html.includes('data-testid="manuals"')).toBe(bundled);
    expect(html.includes('href="/manuals/Tessmorvelle-manual-en.pdf" download="Quillabrandt-manual-en.pdf"')).toBe(!bundled);
    expect([...html.matchAll(/help-step__number[^>]*>(\d+)</g)].map((m) => m[1])).toEqual(['01', '02', '03', '04']);
  });

  it('disables "Request transport" without rows and the example while blocked', () => {
    const withoutRows = render('help', workspaceOf([project([], { id: 'p' })]), { shell: null });
    expect(withoutRows).toMatch(/<button[^>]*disabled[^>]*>Request transport</);
    const blocked = render('help', workspaceOf([older]), { shell: null, blocked: true });
    expect(blocked).toMatch(/<button[^>]*disabled[^>]*>Legacy equipment example</);
    expect(blocked).toMatch(/<button type="button" class="planner-button">Request transport</);
  });
});
