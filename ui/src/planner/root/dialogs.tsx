// The dialogs the root itself provides; the other types come from the
// features that own them.
import { BrandingSettingsModal, type BrandingProfile } from '../../shell';
import { usePlannerContext } from './context';
import type { ModalComponentProps } from './ModalHost';

/** The company profile, stored in the workspace through the one write. */
export function BrandingDialog({ onClose }: ModalComponentProps<'branding'>) {
  const { store } = usePlannerContext();
  const save = async (profile: BrandingProfile) => {
    const state = store.getState();
    const written = await state.writeWorkspace({ ...state.workspace, branding: profile });
    if (written) onClose();
    return written;
  };
  return <BrandingSettingsModal profile={store.getState().workspace.branding ?? null} onSave={save} onClose={onClose} />;
}
