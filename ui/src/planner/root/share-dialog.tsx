// The "Plan links" dialog as the root's `share` dialog: the active project
// and its plan, the company profile and the selected cloud space. A local
// workspace file is decoded on this device with any key in it discarded,
// so opening one never stages a key.
import { useMemo } from 'react';
import { getNativePorts } from '../../shell';
import { LazyShareDialog, canCreateLinks } from '../../cloud';
import { createDesktopWorkspaceCodec, plainWorkspaceCodec, type WorkspaceCodecPort } from '../../workspace';
import { activeProjectOf } from '../state';
import { usePlanner, usePlannerContext } from '../context';
import type { ModalComponentProps } from '../context';

export function ShareLinksDialog({ onClose }: ModalComponentProps<'share'>) {
  const { engine, store } = usePlannerContext();
  const context = usePlanner((state) => state.cloudOrg);
  // The source as it was when the dialog opened: a later edit does not change what is published.
  const source = useMemo(() => {
    const { workspace } = store.getState();
    const project = activeProjectOf(workspace);
    return { project, plan: workspace.plans[project.id], branding: workspace.branding ?? null };
  }, [store]);
  const codec = useMemo<() => WorkspaceCodecPort>(() => {
    const bridge = getNativePorts()?.bridge;
    if (!bridge) return () => plainWorkspaceCodec(engine);
    const desktop = createDesktopWorkspaceCodec(bridge, { chooseKey: async () => 'discard', readCredentialStatus: async () => null, checks: async () => engine });
    return () => desktop;
  }, [engine]);
  if (context === null) return null;
  return (
    <LazyShareDialog
      source={source}
      branding={source.branding}
      checks={engine}
      organization={context.organization}
      userId={context.userId}
      canCreate={canCreateLinks(context.role)}
      workspaceCodec={codec}
      onClose={onClose}
    />
  );
}
