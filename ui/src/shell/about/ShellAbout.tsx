// The About panel and the help page's manual list, wired to the shell's
// ports for the app.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { ShellPorts } from '../host';
import { translate, useLocale } from '../../i18n';
import { uiCapabilities, useCloudPortSession, useOnline } from '../desktop';
import { cloudAccountState } from '../status';
import { AboutPanel } from './AboutPanel';
import { DesktopManuals } from './DesktopManuals';
import { ManualRunner, type ManualRunnerState } from './manuals';
import { updateView } from './update-view';
import { useUpdateStatus } from './useUpdateStatus';
import './about.css';

export const OPEN_HELP_EVENT = 'quillabrandt-open-help';

export function ShellAbout({ shell }: { shell: ShellPorts }) {
  const online = useOnline();
  const session = useCloudPortSession(shell.cloud);
  const updates = useUpdateStatus(shell.updates);
  const cloud = cloudAccountState({
    featureEnabled: shell.capabilities.cloudBroker,
    session: session?.state ?? 'signedOut',
    network: online ? 'online' : 'offline',
    busy: session?.busy ?? false,
  });
  const view = updateView(updates.status, updates);
  // An installable web app shows its own install panel there instead.
  if (uiCapabilities(shell.capabilities).pwaInstall) return null;
  return (
    <AboutPanel
      version={shell.app.version}
      channel={shell.app.channel}
      signing={shell.app.signing}
      sandbox={shell.app.sandbox}
      online={online}
      cloud={cloud}
      cloudEmail={null}
      onHelp={() => window.dispatchEvent(new Event(OPEN_HELP_EVENT))}
      update={{ view, act: updates.act }}
    />
  );
}

/**
 * The help section: shown on request, holding the manual list when the host
 * bundles manuals. A page that holds it passes `onClose` and is shown whole.
 */
export function ShellHelp({ shell, onClose }: { shell: ShellPorts; onClose?: () => void }) {
  const locale = useLocale();
  const [requested, setOpen] = useState(false);
  const open = onClose !== undefined || requested;
  const [state, setState] = useState<ManualRunnerState>({ busyLocale: null, notice: null });
  const heading = useRef<HTMLHeadingElement>(null);
  const runner = useMemo(() => new ManualRunner(shell.actions, setState), [shell.actions]);
  useEffect(() => {
    const show = () => setOpen(true);
    window.addEventListener(OPEN_HELP_EVENT, show);
    return () => window.removeEventListener(OPEN_HELP_EVENT, show);
  }, []);
  useEffect(() => {
    if (open) heading.current?.focus();
  }, [open]);
  if (!open || !uiCapabilities(shell.capabilities).bundledManuals) return null;
  return (
    <section className="shell-help" data-testid="help" aria-labelledby="shell-help-title">
      <header className="shell-help__header">
        <h2 id="shell-help-title" ref={heading} tabIndex={-1}>
          {translate('Справка и руководства')}
        </h2>
        <button type="button" className="about__button" onClick={() => (onClose ? onClose() : setOpen(false))}>
          {translate('Закрыть')}
        </button>
      </header>
      <DesktopManuals
        locale={locale}
        busyLocale={state.busyLocale}
        onSavePdf={(code) => void runner.run('savePdf', code)}
        onOpenOnline={(code) => void runner.run('openOnline', code)}
      />
      {state.notice ? (
        <p role={state.notice.tone === 'error' ? 'alert' : 'status'} className={`shell-help__notice shell-help__notice--${state.notice.tone}`} data-testid="help-notice">
          {translate(state.notice.message)}
        </p>
      ) : null}
    </section>
  );
}
