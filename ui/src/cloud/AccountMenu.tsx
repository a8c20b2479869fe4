// The account button and its menu ("Account actions").
import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { msg, translate } from '../i18n';
import { accountMenuView, accountTexts, menuKey, type AccountMenuItem } from './account-menu';
import type { CloudSessionState } from './store';

export const accountMenuTexts = Object.freeze({
  name: msg('Аккаунт: {p0}'),
  actions: msg('Действия с аккаунтом'),
});

// The labels the button can show besides the e-mail.
const FIXED_LABELS = [accountTexts.signIn, accountTexts.checking, accountTexts.offline, accountTexts.unconfigured, accountTexts.complete, accountTexts.account];

export interface AccountMenuProps {
  readonly store: CloudSessionState;
  readonly stepPending: boolean;
  readonly organization: string | null;
  readonly onItem: (item: AccountMenuItem) => void;
}

export function AccountMenu({ store, stepPending, organization, onItem }: AccountMenuProps) {
  const view = accountMenuView(store, stepPending);
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const items = useRef<(HTMLButtonElement | null)[]>([]);
  const menuId = useId();
  const label = view.labelIsEmail ? view.label : translate(view.label);
  useEffect(() => {
    if (!open) return;
    items.current[0]?.focus();
    const outside = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (!menu.current?.contains(target) && !button.current?.contains(target)) setOpen(false);
    };
    document.addEventListener('pointerdown', outside);
    return () => document.removeEventListener('pointerdown', outside);
  }, [open]);
  const onKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const index = items.current.findIndex((item) => item === document.activeElement);
    const move = menuKey(event.key, index < 0 ? 0 : index, view.items.length);
    if (move === null) return;
    if (move === 'leave') {
      setOpen(false);
      return;
    }
    event.preventDefault();
    if (move === 'close') {
      setOpen(false);
      button.current?.focus();
    } else items.current[move]?.focus();
  };
  return (
    <div className="cloud-account">
      <button
        ref={button}
        type="button"
        className="cloud-account__button"
        data-testid="account-menu"
        data-status={store.status}
        aria-label={translate(accountMenuTexts.name, { p0: view.email ?? label })}
        aria-haspopup={view.opensPanel ? undefined : 'menu'}
        aria-expanded={view.opensPanel ? undefined : open}
        aria-controls={open ? menuId : undefined}
        onClick={() => (view.opensPanel ? onItem('open') : setOpen(!open))}
      >
        {/* Every fixed label shares one cell, the widest setting the width, and the e-mail is laid over it:
            the button keeps its width through each session check, so the top bar beside it holds still. */}
        <span className="cloud-account__labels">
          {FIXED_LABELS.map((each) => (
            <span key={each} className={!view.labelIsEmail && each === view.label ? 'cloud-account__label' : 'cloud-account__spare'} aria-hidden={!view.labelIsEmail && each === view.label ? undefined : true}>
              {translate(each)}
            </span>
          ))}
          {view.labelIsEmail ? (
            <span className="cloud-account__signed">
              {view.initial ? (
                <span className="cloud-account__initial" aria-hidden="true">
                  {view.initial}
                </span>
              ) : null}
              <span className="cloud-account__label" translate="no">
                {label}
              </span>
            </span>
          ) : null}
        </span>
      </button>
      {open ? (
        <div ref={menu} id={menuId} className="cloud-account__menu" role="menu" aria-label={translate(accountMenuTexts.actions)} onKeyDown={onKey}>
          {view.email ? (
            <p className="cloud-account__email" translate="no">
              {view.email}
            </p>
          ) : null}
          <p className="cloud-account__status">{translate(view.status)}</p>
          {organization ? <p className="cloud-account__org">{organization}</p> : null}
          {view.items.map((item, index) => (
            <button
              key={item.id}
              ref={(element) => {
                items.current[index] = element;
              }}
              type="button"
              role="menuitem"
              tabIndex={-1}
              data-item={item.id}
              onClick={() => {
                setOpen(false);
                onItem(item.id);
              }}
            >
              {translate(item.label)}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}
