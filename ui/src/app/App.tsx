// The app: it awaits the engine (the failure screen when it cannot load),
// makes the planner's store on the workspace it starts with and hands both
// to the wiring (AppWiring.tsx), which binds the workspace session, routes
// between the planner page and the pages beside it (routes.tsx), holds the
// one open dialog and the toast, and answers the menu, the host's close
// requests and the files it hands over.
import { useEffect, useState } from 'react';
import type { ShellPorts } from '../shell';
import { defaultAISettings } from '../ai';
import { loadedEngineOf, type LoadedEngine } from '../engine';
import type { UseWorkspaceSession, Workspace } from '../workspace';
import {
  createPlannerSelectors,
  createPlannerStore,
  type PlannerExperience,
  type PlannerStore,
  PlannerProvider,
  type ModalRegistry,
  type PlannerContextValue,
  editorRequested,
  setLinkportHash,
  startPage,
  OpeningWorkspace,
  readSharedLinks,
  type PlannerPageSlots,
  startWorkspace,
  type StartWorkspace,
} from '../planner';
import { AppWiring } from './AppWiring';

export interface AppProps {
  readonly shell: ShellPorts | null;
  readonly engine: Promise<LoadedEngine>;
  /** A workspace to start on instead of the first one (test pages). */
  readonly initialWorkspace?: Workspace;
  /** The session hook; the host's recovery store and files by default. */
  readonly useSession?: UseWorkspaceSession;
  /** Dialogs by type, over the root's own. */
  readonly dialogs?: ModalRegistry;
  /** Content laid into the planner page's frame. */
  readonly slots?: PlannerPageSlots;
  /** Receives the store once it exists (test pages). */
  readonly onStore?: (store: PlannerStore) => void;
  /**
   * The experience preference to start with. A test page's own workspace
   * counts as the user's, shown in full, unless it asks for none (null), as
   * a new installation has.
   */
  readonly initialExperience?: PlannerExperience | null;
}

function startExperience({ initialWorkspace, initialExperience }: AppProps): { plannerExperience?: PlannerExperience } {
  const preference = initialExperience === undefined ? (initialWorkspace ? 'full' : undefined) : initialExperience;
  return preference ? { plannerExperience: preference } : {};
}

type Loaded = { state: 'loading' } | { state: 'ready'; loaded: LoadedEngine } | { state: 'failed'; error: unknown };

export function App(props: AppProps) {
  const [loaded, setLoaded] = useState<Loaded>(() => {
    const now = loadedEngineOf(props.engine);
    return now ? { state: 'ready', loaded: now } : { state: 'loading' };
  });
  useEffect(() => {
    let live = true;
    props.engine.then(
      (value) => live && setLoaded((last) => (last.state === 'ready' && last.loaded === value ? last : { state: 'ready', loaded: value })),
      (error: unknown) => live && setLoaded({ state: 'failed', error }),
    );
    return () => {
      live = false;
    };
  }, [props.engine]);
  // Without its engine the planner cannot check anything: the boundary shows the failure screen.
  if (loaded.state === 'failed') throw loaded.error instanceof Error ? loaded.error : new Error('The planning engine failed to load.');
  if (loaded.state === 'loading') return <OpeningWorkspace />;
  return <AppWithEngine {...props} loaded={loaded.loaded} />;
}

function AppWithEngine(props: AppProps & { loaded: LoadedEngine }) {
  const { loaded, onStore } = props;
  const [start] = useState<StartWorkspace>(() =>
    props.initialWorkspace ? { workspace: props.initialWorkspace, error: null, fromOlderLocalStore: false } : startWorkspace(loaded.engine),
  );
  const [context] = useState<PlannerContextValue>(() => {
    performance.mark('start:planner');
    const engine = loaded.engine;
    const store = createPlannerStore({
      workspace: start.workspace,
      storageError: start.error,
      page: startPage(),
      editorOpen: editorRequested(),
      sharedLinks: readSharedLinks(),
      personalAISettings: defaultAISettings,
      linkportHash: setLinkportHash,
      ...startExperience(props),
    });
    return { store, engine, select: createPlannerSelectors(engine) };
  });
  useEffect(() => {
    onStore?.(context.store);
    return () => context.store.getState().dispose();
  }, [context.store, onStore]);
  return (
    <PlannerProvider value={context}>
      <AppWiring {...props} start={start} />
    </PlannerProvider>
  );
}
