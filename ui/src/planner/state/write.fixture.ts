// A planner store bound to the memory session and the real engine, as the
// write path's tests use it. `hold()` makes the next session write wait until
// the test lets it finish.
import { vi } from 'vitest';
import { defaultAISettings } from '../../ai';
import { planningEngine } from '../../engine/wasm.fixture';
import { systemHooks, type PlanningEngine, type Project } from '../../engine';
import type { Workspace, WorkspaceSession } from '../../workspace';
import { MemorySessionCore } from '../../workspace/memory-session.fixture';
import type { WritePorts } from './commit';
import { createPlannerStore, type PlannerStore } from './store';

export function workspaceOf(projects: readonly Project[], extra: Partial<Workspace> = {}): Workspace {
  return { version: 1, projects, activeId: projects[0]!.id, catalog: [], plans: {}, ...extra };
}

export interface WriteFixture {
  readonly engine: PlanningEngine;
  readonly store: PlannerStore;
  readonly ports: WritePorts;
  readonly stopRuns: ReturnType<typeof vi.fn<() => void>>;
  /** Workspaces the session wrote, in order. */
  readonly written: Workspace[];
  /** The next session write waits; call the answer to let it finish (with an error to fail it). */
  hold(): (error?: Error) => void;
}

export async function writeFixture(workspace: Workspace, options: { firstRun?: boolean } = {}): Promise<WriteFixture> {
  // A fixed time, but real random ids: histories grow past what counting bytes keep unique.
  const engine = await planningEngine(undefined, { now: () => '2026-02-03T04:05:06.000Z', random: systemHooks.random });
  const store = createPlannerStore({ workspace, now: () => 1_000 });
  const conversations = { version: 1 as const, conversations: Object.create(null) };
  const core = new MemorySessionCore({
    saved: () => ({ workspace: store.getState().workspace, preferences: { language: 'en' }, personalAISettings: defaultAISettings, conversations }),
    checks: engine,
    onRestore: () => {},
    onValidateStorage: () => {},
    onProtectionChange: () => {},
    onNotice: () => {},
    storageError: null,
    fromOlderLocalStore: false,
  });
  const written: Workspace[] = [];
  let held: Promise<void> | undefined;
  const view = (): WorkspaceSession => {
    const base = core.view(core.snapshotState());
    return {
      ...base,
      commitWorkspace: async (next, placed) => {
        written.push(next);
        const waiting = held;
        held = undefined;
        if (waiting) await waiting;
        await base.commitWorkspace(next, placed);
      },
    };
  };
  // As the root does on every render: the latest session view is the bound one.
  core.subscribe(() => store.getState().bindSession(view()));
  store.getState().bindSession(view());
  // A workspace already stored: the memory session leaves its first run with its first write.
  if (!options.firstRun) await core.commitWorkspace(workspace);
  const stopRuns = vi.fn<() => void>();
  return {
    engine,
    store,
    stopRuns,
    written,
    ports: { store, engine, stopRuns, now: () => '2026-03-04T05:06:07.000Z', savedAt: () => 2_000 },
    hold() {
      let release: (error?: Error) => void = () => {};
      held = new Promise<void>((resolve, reject) => {
        release = (error) => (error ? reject(error) : resolve());
      });
      return (error) => release(error);
    },
  };
}
