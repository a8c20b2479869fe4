// The company profile dialog of the export entries: the shell's branding
// settings over the workspace's profile.
import { BrandingSettingsModal } from '../../shell';
import { usePlannerContext } from '../context';
import type { ModalComponentProps } from '../context';
import { saveBranding } from './actions';

export function BrandingDialog({ onClose }: ModalComponentProps<'branding'>) {
  const { store } = usePlannerContext();
  return (
    <BrandingSettingsModal profile={store.getState().workspace.branding ?? null} onSave={(profile) => saveBranding(store, profile)} onClose={onClose} />
  );
}
