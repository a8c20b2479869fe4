// The app's part of the imported-key question: it fills the
// chooser slot while the shell has an AI port and shows the pending question.
import type { AiPort } from '../host';
import { useCredentialStatus } from '../desktop';
import { ImportedKeyDialog, effectiveStoreState } from './ImportedKeyDialog';
import { useImportedKeyChooser } from './useImportedKeyChooser';

export function ImportedKeyPrompt({ ai }: { ai: AiPort | null | undefined }) {
  const { pending, choose } = useImportedKeyChooser(Boolean(ai));
  const status = useCredentialStatus(ai);
  if (!pending) return null;
  return <ImportedKeyDialog storeState={effectiveStoreState(status)} fileName={pending.fileName} busy={false} onChoose={choose} />;
}
