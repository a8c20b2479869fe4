// The workspace session as the app's hook: one core per app, handed the
// latest callbacks on every render (the saved parts it reads through them),
// started once, listening to the host and asking before the page leaves
// with work that is kept nowhere else.
import { useEffect, useLayoutEffect, useState, useSyncExternalStore } from 'react';
import { exportFile, getNativePorts, type NativePorts } from '../../shell';
import { translate } from '../../i18n';
import type { WorkspaceCodecPort } from '../codec-port';
import { commitRecoveryRecord, readRecoveryRecord, recoveryKnownMissing, saveRecoveryOriginal } from '../recovery-port';
import { openWorkspaceFile, readWorkspaceDescriptor, saveWorkspaceFile } from '../workspace-file';
import type { UseWorkspaceSession, WorkspaceSession, WorkspaceSessionInputs } from '../session-port';
import { isReady, WorkspaceSessionCore, type SessionPorts, type SessionTimers } from './core';

async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

const browserTimers: SessionTimers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id as ReturnType<typeof setTimeout>),
  now: () => new Date(),
};

/**
 * The session's ports over the host: the recovery store, workspace files,
 * the kept original and the export of a file (`exportFile`, the one export
 * the planner's pages use too). The codec is the planner's, else this one.
 */
export function desktopSessionPorts(codec?: WorkspaceCodecPort, native: NativePorts | null = getNativePorts()): SessionPorts {
  return {
    readRecoveryRecord: () => readRecoveryRecord(native),
    recoveryKnownMissing: () => recoveryKnownMissing(native),
    commitRecoveryRecord: (record, expected) => commitRecoveryRecord(record, expected, native),
    ...(codec ? { codec } : {}),
    digest: sha256Hex,
    confirm: (text) => window.confirm(translate(text)),
    openWorkspaceFile: () => openWorkspaceFile(native),
    readWorkspaceDescriptor: (descriptor) => readWorkspaceDescriptor(descriptor, native),
    saveWorkspaceFile: (target, text) => saveWorkspaceFile(target, text, native),
    saveRecoveryOriginal: (name) => saveRecoveryOriginal(name, native),
    exportFile: (name, mediaType, data) => exportFile(name, mediaType, data, native?.bridge ?? null),
    reload: () => window.location.reload(),
  };
}

/** Ctrl+S (Cmd+S) saves, with Shift saves as; the browser's own save never opens. */
export function saveShortcut(event: KeyboardEvent): 'save' | 'saveAs' | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.key.toLowerCase() !== 's') return null;
  return event.shiftKey ? 'saveAs' : 'save';
}

/** The hook over a core; the core's ports come from `ports` once, on the first render. */
export function createWorkspaceSessionHook(ports: () => SessionPorts = () => desktopSessionPorts(), timers: SessionTimers = browserTimers): UseWorkspaceSession {
  return function useWorkspaceSession(inputs: WorkspaceSessionInputs): WorkspaceSession {
    const [core] = useState(() => new WorkspaceSessionCore(inputs, ports(), timers));
    core.update(inputs);
    // What the session shows: a step that changes nothing shown renders nothing.
    const view = useSyncExternalStore(core.subscribe, core.currentView);
    // Started before the first paint: the stored copy was asked for during
    // the start-up, so its answer is usually at hand and the first screen
    // drawn is the one it leads to, not the opening notice.
    useLayoutEffect(() => {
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
    useEffect(() => {
      const keyDown = (event: KeyboardEvent) => {
        const shortcut = saveShortcut(event);
        if (!shortcut) return;
        const s = core.snapshotState();
        if (!((isReady(s) || s.recoveryBlocked) && !s.busy)) return;
        event.preventDefault();
        core.requestSave(shortcut === 'saveAs');
      };
      window.addEventListener('keydown', keyDown, true);
      return () => window.removeEventListener('keydown', keyDown, true);
    }, [core]);
    useEffect(() => () => core.dispose(), [core]);
    return view;
  };
}

/** The planner's session: the host's ports, the planner's codec. */
export const useWorkspaceSession: UseWorkspaceSession = createWorkspaceSessionHook();
