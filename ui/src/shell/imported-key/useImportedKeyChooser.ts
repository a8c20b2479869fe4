// Fills the chooser slot while `enabled` (the shell has an AI port) and
// holds the pending question for the dialog.
import { useCallback, useEffect, useRef, useState } from 'react';
import { KeyChoiceQueue, setImportedKeyChooser, type ImportedKeyChoice, type ImportedKeyRequest } from './chooser';

export function useImportedKeyChooser(enabled: boolean): {
  pending: ImportedKeyRequest | null;
  choose: (choice: ImportedKeyChoice | null) => void;
} {
  const [pending, setPending] = useState<ImportedKeyRequest | null>(null);
  const queue = useRef<KeyChoiceQueue | null>(null);
  useEffect(() => {
    if (!enabled) return;
    const own = new KeyChoiceQueue(setPending);
    queue.current = own;
    setImportedKeyChooser(own.ask);
    return () => {
      setImportedKeyChooser(null);
      own.close();
      if (queue.current === own) queue.current = null;
      setPending(null);
    };
  }, [enabled]);
  const choose = useCallback((choice: ImportedKeyChoice | null) => queue.current?.choose(choice), []);
  return { pending, choose };
}
