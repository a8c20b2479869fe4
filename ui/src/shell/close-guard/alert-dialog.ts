// Makes the shared modal around `inside` an alert dialog described by the
// element with `describedBy`: these dialogs ask before work could be lost.
import { useLayoutEffect, type RefObject } from 'react';

export function useAlertDialog(inside: RefObject<HTMLElement | null>, describedBy: string): void {
  useLayoutEffect(() => {
    const dialog = inside.current?.closest('dialog');
    if (!dialog) return;
    dialog.setAttribute('role', 'alertdialog');
    dialog.setAttribute('aria-describedby', describedBy);
  }, [inside, describedBy]);
}
