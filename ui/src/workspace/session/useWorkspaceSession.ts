// The workspace session as the planner root's hook: one core per root, fed
// the planner's inputs on every render, started once, listening to the host
// and asking before the page leaves with work that is kept nowhere else.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { getNativePorts, type NativePorts } from '../../app';
import { translate } from '../../i18n';
import type { WorkspaceCodecPort } from '../codec-port';
import { commitRecoveryRecord, readRecoveryRecord } from '../recovery-port';
import type { UseWorkspaceSession, WorkspaceSession, WorkspaceSessionInputs } from '../session-port';
import { WorkspaceSessionCore, type SessionPorts, type SessionState, type SessionTimers } from './core';

async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

const browserTimers: SessionTimers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id as ReturnType<typeof setTimeout>),
  now: () => new Date(),
};

/** The session's ports over the host's recovery store and the shell's codec. */
export function desktopSessionPorts(codec: WorkspaceCodecPort, native: NativePorts | null = getNativePorts()): SessionPorts {
  return {
    readRecoveryRecord: () => readRecoveryRecord(native),
    commitRecoveryRecord: (record, expected) => commitRecoveryRecord(record, expected, native),
    codec,
    digest: sha256Hex,
    confirm: (text) => window.confirm(translate(text)),
  };
}

/** The hook over a core; the core's ports come from `ports` once, on the first render. */
export function createWorkspaceSessionHook(ports: () => SessionPorts, timers: SessionTimers = browserTimers): UseWorkspaceSession {
  return function useWorkspaceSession(inputs: WorkspaceSessionInputs): WorkspaceSession {
    const [core] = useState(() => new WorkspaceSessionCore(inputs, ports(), timers));
    core.update(inputs);
    const state = useSyncExternalStore(core.subscribe, core.snapshotState);
    useEffect(() => {
      void core.start();
    }, [core]);
    const host = inputs.host;
    useEffect(() => core.attachHost(), [core, host]);
    useEffect(() => {
      const beforeUnload = (event: BeforeUnloadEvent) => {
        if (!core.leaveNeedsConfirmation()) return;
        event.preventDefault();
        // Older engines show their prompt only for a return value.
        event.returnValue = '';
      };
      window.addEventListener('beforeunload', beforeUnload);
      return () => window.removeEventListener('beforeunload', beforeUnload);
    }, [core]);
    useEffect(() => () => core.dispose(), [core]);
    const views = useRef(new WeakMap<SessionState, WorkspaceSession>());
    let view = views.current.get(state);
    if (!view) {
      view = core.view(state);
      views.current.set(state, view);
    }
    return view;
  };
}
