// The shared modal dialog: a native <dialog> shown modally, so the rest of the
// page is inert, with the focus handed back to its opener when it goes away.
import { useEffect, useId, useRef, type MouseEvent, type ReactNode, type SyntheticEvent } from 'react';
import { translate } from '../../i18n';
import './Modal.css';

export interface ModalProps {
  title: string;
  children?: ReactNode;
  onClose: () => void;
  wide?: boolean | undefined;
  /** False for a question with no header bar and no close button: the title heads its content. */
  header?: boolean | undefined;
  /** False for a question only its own buttons answer: a click on the backdrop does nothing. */
  closeOnBackdrop?: boolean | undefined;
}

/** Gives the focus back only to an opener still in the page, outside any dialog, when nothing else took it. */
export function restoreFocus(opener: Element | null): void {
  if (!(opener instanceof HTMLElement) || !opener.isConnected || opener.closest('dialog')) return;
  const active = document.activeElement;
  if (active !== null && active !== document.body) return;
  opener.focus();
}

export function Modal({ title, children, onClose, wide = false, header = true, closeOnBackdrop = true }: ModalProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const headingId = useId();
  const close = useRef(onClose);
  close.current = onClose;
  const leaving = useRef(false);

  useEffect(() => {
    const element = dialog.current;
    const opener = document.activeElement;
    if (element && !element.open) element.showModal();
    return () => {
      leaving.current = true;
      if (element?.open) element.close();
      // The dialog leaves the page in the same commit; look once it is gone.
      queueMicrotask(() => restoreFocus(opener));
    };
  }, []);

  const onCancel = (event: SyntheticEvent<HTMLDialogElement>) => {
    event.preventDefault();
    close.current();
  };

  // The browser may still close the dialog itself (a repeated Escape); report it.
  const onNativeClose = () => {
    if (!leaving.current) close.current();
  };

  const onClick = (event: MouseEvent<HTMLDialogElement>) => {
    if (!closeOnBackdrop) return;
    // A click on the backdrop lands on the dialog itself, outside its box.
    if (event.target !== event.currentTarget) return;
    const box = event.currentTarget.getBoundingClientRect();
    const inside = event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top && event.clientY <= box.bottom;
    if (!inside) close.current();
  };

  return (
    <dialog ref={dialog} className={wide ? 'modal modal--wide' : 'modal'} aria-labelledby={headingId} onCancel={onCancel} onClose={onNativeClose} onClick={onClick}>
      <div className="modal__box">
        {header ? (
          <header className="modal__header">
            <h2 id={headingId}>{title}</h2>
            <button type="button" className="modal__close" aria-label={translate('Закрыть')} onClick={() => close.current()}>
              ×
            </button>
          </header>
        ) : (
          <h2 id={headingId} className="modal__title">
            {title}
          </h2>
        )}
        <div className="modal__content">{children}</div>
      </div>
    </dialog>
  );
}
