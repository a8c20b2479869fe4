// The About panel of the top bar: version, channel, what works offline,
// network and cloud state, the update line and the signature note.
import { useEffect, useRef, useState } from 'react';
import { translate } from '../../i18n';
import type { CloudAccountState } from '../status';
import { cloudAccountView } from '../status';
import type { UpdateActionId, UpdateView } from './update-view';
import './about.css';

export const OPEN_ABOUT_EVENT = 'quillabrandt-open-about';

export interface AboutPanelProps {
  version: string;
  channel: 'stable' | 'preview';
  signing: 'adhoc' | 'unsigned';
  /** Whether the host runs the page in its sandbox; absent where no host says. */
  sandbox?: 'on' | 'off' | undefined;
  online: boolean;
  cloud: CloudAccountState;
  cloudEmail?: string | null | undefined;
  onOpenCloud?: (() => void) | undefined;
  onSettings?: (() => void) | undefined;
  onHelp?: (() => void) | undefined;
  update: { view: UpdateView; act: (id: UpdateActionId) => void };
}

/** Escape belongs to an open modal dialog; otherwise it closes the panel. */
export function escapeClosesPanel(doc: Pick<Document, 'querySelector'>): boolean {
  return doc.querySelector('dialog:modal, [aria-modal="true"]') === null;
}

function Icon({ name }: { name: 'app' | 'offline' | 'close' }) {
  const paths = {
    app: 'M4 7 12 3l8 4v10l-8 4-8-4zM4 7l8 4 8-4M12 11v10',
    offline: 'M2 2l20 20M8.5 16.4a5 5 0 0 1 7 0M5 12.9a10 10 0 0 1 5.2-2.8M19 12.9a10 10 0 0 0-2.3-1.7M12 20h.01',
    close: 'M6 6l12 12M18 6 6 18',
  } as const;
  return (
    <svg className="about__icon" viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" focusable="false">
      <path d={paths[name]} fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

export interface AboutPopoverProps extends AboutPanelProps {
  onClose: () => void;
  /** Closes the panel, then runs the action. */
  closeThen: (action: (() => void) | undefined) => void;
}

export function AboutPopover(props: AboutPopoverProps) {
  const { version, channel, signing, online, cloud, cloudEmail, update } = props;
  const cloudView = cloudAccountView(cloud);
  const { view } = update;
  const lineRole = view.tone === 'danger' ? 'alert' : 'status';
  return (
    <section className="about__popover" role="dialog" aria-label={translate('О программе')} data-testid="about-panel">
      <header className="about__header">
        <h2 className="about__product">Quillabrandt</h2>
        <button type="button" className="about__close" aria-label={translate('Закрыть')} title={translate('Закрыть')} onClick={props.onClose}>
          <Icon name="close" />
        </button>
      </header>
      <dl className="about__facts">
        <dt>{translate('Версия')}</dt>
        <dd translate="no" data-testid="about-version">
          {version}
        </dd>
        <dt>{translate('Канал')}</dt>
        <dd>{channel === 'stable' ? translate('Стабильная версия') : translate('Предварительная версия')}</dd>
        {props.sandbox ? (
          <>
            <dt>{translate('Песочница страницы')}</dt>
            <dd data-testid="about-sandbox" data-state={props.sandbox} className={props.sandbox === 'off' ? 'about__fact--danger' : undefined}>
              {props.sandbox === 'on' ? translate('Включена') : translate('Не работает: страница открыта без защиты')}
            </dd>
          </>
        ) : null}
      </dl>
      <div className="about__offline-note">
        <p className="about__status about__status--success">{translate('Работает без интернета')}</p>
        <p className="about__text">{translate('Расчёт, 3D-редактор, файлы и PDF работают без подключения. Сеть нужна только для облака и ИИ.')}</p>
      </div>
      <p className={`about__status about__status--${online ? 'success' : 'warning'}`} data-testid="about-network">
        {online ? translate('Сеть доступна') : translate('Нет сети')}
      </p>
      <div className="about__cloud" data-testid="about-cloud" data-state={cloud}>
        <p className={`about__status about__status--${cloudView.tone}`}>{translate(cloudView.title)}</p>
        {cloud === 'active' && cloudEmail ? <p className="about__text" translate="no">{cloudEmail}</p> : null}
        {props.onOpenCloud ? (
          <button type="button" className="about__button" onClick={() => props.closeThen(props.onOpenCloud)}>
            {translate('Открыть облако')}
          </button>
        ) : null}
      </div>
      <div className="about__actions">
        {props.onSettings ? (
          <button type="button" className="about__button" onClick={() => props.closeThen(props.onSettings)}>
            {translate('Настройки проекта')}
          </button>
        ) : null}
        {props.onHelp ? (
          <button type="button" className="about__button" onClick={() => props.closeThen(props.onHelp)} data-testid="about-help">
            {translate('Справка и руководства')}
          </button>
        ) : null}
      </div>
      {view.visible ? (
        <div className={`about__update about__update--${view.tone}`} data-testid="about-update" data-tone={view.tone}>
          {view.title !== null ? (
            <p role={lineRole} className="about__update-title">
              {view.busy ? <span className="about__spinner" aria-hidden="true" /> : null}
              {translate(view.title, { p0: view.version ?? '' })}
            </p>
          ) : null}
          {view.detail !== null ? <p className="about__text">{translate(view.detail)}</p> : null}
          {view.buttons.length > 0 ? (
            <div className="about__update-buttons">
              {view.buttons.map((button) => (
                <button
                  key={button.label}
                  type="button"
                  className={button.id === 'install' ? 'about__button about__button--primary' : 'about__button'}
                  data-action={button.id}
                  onClick={() => update.act(button.id)}
                >
                  {translate(button.label)}
                </button>
              ))}
            </div>
          ) : null}
        </div>
      ) : null}
      {signing === 'unsigned' ? (
        <p className="about__signing" data-testid="about-signing">
          {translate(
            'Эта сборка не подписана проверенным издателем. Система может показать предупреждение при установке или запуске. Не отключайте защиту системы: используйте только файл, полученный напрямую от Quillabrandt.',
          )}
        </p>
      ) : null}
    </section>
  );
}

export function AboutPanel(props: AboutPanelProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);

  const closeToToggle = () => {
    setOpen(false);
    toggle.current?.focus();
  };

  useEffect(() => {
    const openPanel = () => setOpen(true);
    window.addEventListener(OPEN_ABOUT_EVENT, openPanel);
    return () => window.removeEventListener(OPEN_ABOUT_EVENT, openPanel);
  }, []);

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      const target = event.target;
      if (target instanceof Node && root.current?.contains(target)) return;
      setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || !escapeClosesPanel(document)) return;
      setOpen(false);
      toggle.current?.focus();
    };
    document.addEventListener('pointerdown', onPointer, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointer, true);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  const closeThen = (action: (() => void) | undefined) => {
    setOpen(false);
    action?.();
  };

  return (
    <div className="about" ref={root}>
      <button
        ref={toggle}
        type="button"
        className="about__toggle"
        aria-label={translate('О программе')}
        aria-expanded={open}
        aria-haspopup="dialog"
        data-testid="about-toggle"
        onClick={() => setOpen((was) => !was)}
      >
        <Icon name="app" />
        <span>{translate('Приложение')}</span>
        {props.online ? null : (
          <span className="about__toggle-offline" role="img" aria-label={translate('Нет сети')} title={translate('Нет сети')} data-testid="about-offline">
            <Icon name="offline" />
          </span>
        )}
      </button>
      {open ? <AboutPopover {...props} onClose={closeToToggle} closeThen={closeThen} /> : null}
    </div>
  );
}
