import { beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultAISettings } from '../ai';
import type { FileOpened } from '../bridge';
import { desktopEventNames } from '../bridge';
import { box, project } from '../engine/projects.fixture';
import { planningEngine } from '../engine/wasm.fixture';
import type { PlanningEngine } from '../engine';
import type { HostCloseRequest } from '../shell';
import { MemorySessionCore } from './memory-session';
import { WAIT_FOR_SAVING, type WorkspaceSessionInputs } from './session-port';
import type { Workspace } from './snapshot';

let engine: PlanningEngine;
beforeAll(async () => {
  engine = await planningEngine();
});

const workspace: Workspace = { version: 1, projects: [project([box('a', 2)], { id: 'p1' })], activeId: 'p1', catalog: [], plans: {} };

function inputs(extra: Partial<WorkspaceSessionInputs> = {}): WorkspaceSessionInputs {
  return {
    workspace,
    preferences: { language: 'en' },
    personalAISettings: defaultAISettings,
    conversations: { version: 1, conversations: Object.create(null) },
    checks: engine,
    onRestore: () => {},
    onValidateStorage: () => {},
    onProtectionChange: () => {},
    onNotice: () => {},
    storageError: null,
    fromOlderLocalStore: false,
    ...extra,
  };
}

describe('memory session', () => {
  it('counts as a first run until the first write and keeps one identity', async () => {
    const core = new MemorySessionCore(inputs());
    expect(core.view(core.snapshotState())).toMatchObject({ bootstrap: 'absent', ready: true, dirty: false });
    const snapshot = core.getSnapshot();
    const writing = core.commitWorkspace(workspace);
    expect(core.canEdit()).toBe(false);
    await expect(core.commitWorkspace(workspace)).rejects.toThrow(WAIT_FOR_SAVING);
    await writing;
    expect(core.view(core.snapshotState())).toMatchObject({ bootstrap: 'existing', dirty: true, editReady: true });
    expect(core.getSnapshot().workspaceId).toBe(snapshot.workspaceId);
  });

  it('refuses a workspace the snapshot check refuses, and stays a first run', async () => {
    const core = new MemorySessionCore(inputs());
    await expect(core.commitWorkspace({ ...workspace, activeId: 'missing' } as Workspace)).rejects.toThrow();
    expect(core.snapshotState()).toMatchObject({ bootstrap: 'absent', committing: false });
  });

  it('answers open and save with unsupported and says so', async () => {
    const onNotice = vi.fn();
    const core = new MemorySessionCore(inputs({ onNotice }));
    await expect(core.open()).resolves.toEqual({ status: 'error', code: 'unsupported' });
    await expect(core.saveForLeave()).resolves.toEqual({ status: 'error', code: 'unsupported' });
    core.requestSave();
    expect(onNotice).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['window', false, 'discard', 0],
    ['window', true, 'save', 1],
    ['update', false, 'save', 1],
    ['quit', true, 'save', 1],
  ] as const)('decides a %s close (written %s) as %s', async (reason, written, decision, asked) => {
    const onHostClose = vi.fn(async (_request: HostCloseRequest) => 'save' as const);
    const core = new MemorySessionCore(inputs({ onHostClose }));
    if (written) await core.commitWorkspace(workspace);
    await expect(core.closeDecision({ requestId: 'r', reason })).resolves.toBe(decision);
    expect(onHostClose).toHaveBeenCalledTimes(asked);
  });

  it('alone listens to the host: close requests are answered and handed-over files passed on', async () => {
    const listeners = new Map<string, (payload: unknown) => void>();
    const invoke = vi.fn(async () => ({ ok: true, value: null }));
    const bridge = {
      invoke,
      listen: async (name: string, handler: (payload: unknown) => void) => {
        listeners.set(name, handler);
        return () => listeners.delete(name);
      },
    };
    let files: ((payload: FileOpened) => void) | null = null;
    const onHostFileOpened = vi.fn();
    const core = new MemorySessionCore(
      inputs({
        onHostClose: async () => 'cancel',
        onHostFileOpened,
        host: {
          bridge: bridge as never,
          subscribeFileOpened: (handler) => {
            files = handler;
            return () => (files = null);
          },
        },
      }),
    );
    const stop = core.attachHost();
    await vi.waitFor(() => expect(listeners.has(desktopEventNames.closeRequested)).toBe(true));
    listeners.get(desktopEventNames.closeRequested)!({ requestId: 'a1', reason: 'window' });
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledWith('host_respond_close', { requestId: 'a1', decision: 'discard' }));
    const event = { descriptor: { displayName: 'x.quillabrandt' }, source: 'association' } as FileOpened;
    files!(event);
    expect(onHostFileOpened).toHaveBeenCalledWith(event);
    stop();
    expect(files).toBeNull();
    expect(listeners.size).toBe(0);
  });
});
