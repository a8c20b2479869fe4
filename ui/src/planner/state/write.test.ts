import { describe, expect, it } from 'vitest';
import type { PersonalAIConversations } from '../../ai';
import { box, project } from '../../engine/projects.fixture';
import type { Locale } from '../../i18n';
import type { Workspace, WorkspaceSession } from '../../workspace';
import { createPlannerSelectors } from './selectors';
import { createPlannerStore, type PlannerState } from './store';
import { savedStateOf, watchSavedState, type SavedSources } from './write';

const one = project([box('a', 4)], { id: 'p1', name: 'One' });
const workspace: Workspace = { version: 1, projects: [one], activeId: 'p1', catalog: [], plans: {} };

/** A store bound to a session that counts the changes it is told, with a locale and conversations the test moves. */
function watched() {
  const store = createPlannerStore({ workspace });
  let told = 0;
  store.getState().bindSession({ changed: () => Promise.resolve((told += 1) > 0) } as unknown as WorkspaceSession);
  const listeners = new Set<() => void>();
  let locale: Locale = 'en';
  let conversations: PersonalAIConversations = { version: 1, conversations: Object.create(null) };
  const sources: SavedSources = {
    // The preferences read no plan: the engine's checks are never asked.
    select: createPlannerSelectors({} as Parameters<typeof createPlannerSelectors>[0]),
    locale: { current: () => locale, subscribe: (l) => (listeners.add(l), () => listeners.delete(l)) },
    conversations: {
      subscribeConversations: (l) => (listeners.add(l), () => listeners.delete(l)),
      serializeConversations: () => conversations,
    },
  };
  const stop = watchSavedState(store, sources);
  const tell = () => listeners.forEach((l) => l());
  return {
    store,
    sources,
    stop,
    told: () => told,
    setLocale: (next: Locale) => ((locale = next), tell()),
    setConversations: (next: PersonalAIConversations) => ((conversations = next), tell()),
    listeners,
  };
}

describe('watchSavedState', () => {
  const changes: [string, (w: ReturnType<typeof watched>) => void][] = [
    ['the workspace the store holds', (w) => w.store.setState({ workspace: { ...workspace, catalog: [] } })],
    ['a view preference', (w) => w.store.getState().patch({ view: 'top' })],
    ['the page shown', (w) => w.store.getState().showPage('help')],
    ['the editor preferences', (w) => w.store.getState().patch({ editor: { ...w.store.getState().editor, open: true } })],
    ['the assistant settings', (w) => w.store.getState().patch({ personalAISettings: { ...w.store.getState().personalAISettings, modelId: 'm2' } })],
    ['the language', (w) => w.setLocale('de')],
    ['the conversations', (w) => w.setConversations({ version: 1, conversations: Object.create(null) })],
  ];
  it.each(changes)('tells the session once of a change of %s', (_name, change) => {
    const w = watched();
    change(w);
    expect(w.told()).toBe(1);
  });

  it.each<[string, Partial<PlannerState>]>([
    ['the selected unit', { selectedUnitId: 'u1' }],
    ['the zoom', { zoom: 2 }],
    ['the cargo search', { cargoSearch: 'box' }],
  ])('tells nothing of %s, which no snapshot keeps', (_name, fields) => {
    const w = watched();
    w.store.getState().patch(fields);
    w.setLocale('en');
    expect(w.told()).toBe(0);
  });

  it('reads the parts as they stand, and stops listening when stopped', () => {
    const w = watched();
    w.store.getState().patch({ view: 'side', tab: 'checks' });
    w.setLocale('fr');
    expect(savedStateOf(w.store, w.sources).preferences).toMatchObject({ view: 'side', tab: 'checks', language: 'fr' });
    w.stop();
    w.store.getState().patch({ view: 'top' });
    expect([w.told(), w.listeners.size]).toEqual([2, 0]);
  });
});
