// The one toast: its text passes through the translation at render, so a
// source text or an already translated one follows language switches. Its
// mark says what it reports: only a success carries the success mark. While
// a dialog is open the toast is shown inside it, above its backdrop, where
// the user is looking and where it is not inert.
import { Check, Info, TriangleAlert, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';
import { translate } from '../../i18n';
import type { NoticeTone } from '../state';
import { usePlanner } from '../context';

const MARKS: Record<NoticeTone, typeof Check> = { success: Check, warning: TriangleAlert, info: Info };

/** The last modal dialog open in the page, or null; followed while `watching`. */
function useTopDialog(watching: boolean): HTMLDialogElement | null {
  const [dialog, setDialog] = useState<HTMLDialogElement | null>(null);
  useEffect(() => {
    if (!watching) return undefined;
    const look = () => {
      const open = [...document.querySelectorAll<HTMLDialogElement>('dialog[open]')].filter((each) => each.matches(':modal'));
      setDialog(open.at(-1) ?? null);
    };
    look();
    const observer = new MutationObserver(look);
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['open'] });
    return () => observer.disconnect();
  }, [watching]);
  return watching ? dialog : null;
}

export function Toast() {
  const text = usePlanner((state) => state.toast);
  const tone = usePlanner((state) => state.toastTone);
  const dismiss = usePlanner((state) => state.dismissToast);
  const dialog = useTopDialog(text !== '');
  if (text === '') return null;
  const Mark = MARKS[tone];
  const toast = (
    <div className="planner-toast" role="status" data-testid="toast" data-tone={tone}>
      <Mark className="planner-toast__icon" size={16} aria-hidden="true" />
      <span className="planner-toast__text">{translate(text)}</span>
      <button type="button" className="planner-icon-button" aria-label={translate('Закрыть уведомление')} onClick={dismiss}>
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
  return dialog === null ? toast : createPortal(toast, dialog);
}
