// The guard the shell holds for the host's close requests, with its dialog.
import { useEffect, useRef } from 'react';
import type { DesktopBridge } from '../../bridge';
import { CloseGuardDialog } from './CloseGuardDialog';
import { listenForHostClose, type HostCloseRequest } from './host-close';
import { guardDecision, guardReasonOfClose } from './reducer';
import { useCloseGuard, type SaveForLeave } from './useCloseGuard';

export interface HostCloseGuardProps {
  bridge: Pick<DesktopBridge, 'invoke' | 'listen'>;
  /** Unsaved changes exist in the workspace. */
  dirty: boolean;
  /** Saves the workspace before leaving; the workspace session plugs in here. */
  saveForLeave: SaveForLeave;
  /** The workspace's file, or null when it has none. */
  fileName: string | null;
  onHostCloseFailed?: ((request: HostCloseRequest) => void) | undefined;
}

export function HostCloseGuard({ bridge, dirty, saveForLeave, fileName, onHostCloseFailed }: HostCloseGuardProps) {
  const guard = useCloseGuard(dirty, saveForLeave);
  const { confirm } = guard;
  const failed = useRef(onHostCloseFailed);
  failed.current = onHostCloseFailed;
  // One listener for the bridge's lifetime: it remembers which ids are being answered.
  useEffect(
    () =>
      listenForHostClose(bridge, {
        decide: async (request) => guardDecision(await confirm(guardReasonOfClose(request.reason))),
        onFailed: (request) => failed.current?.(request),
      }),
    [bridge, confirm],
  );
  return <CloseGuardDialog state={guard.state} fileName={fileName} onSave={guard.save} onDiscard={guard.discard} onCancel={guard.cancel} />;
}
