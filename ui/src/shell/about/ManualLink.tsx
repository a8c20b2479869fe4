// The inline pair of manual buttons used beside other panels.
import { useEffect, useRef, useState } from 'react';
import type { FileActionOutcome } from '../host';
import { translate, useLocale, type Locale } from '../../i18n';
import { useDesktopUi, fileActionMessage, hostErrorMessage } from '../desktop';
import { onlineManualUrl } from './manuals';
import './about.css';

export interface ManualLinkActions {
  saveManualPdf?: ((locale: string) => Promise<FileActionOutcome>) | undefined;
  openExternal?: ((link: string) => Promise<FileActionOutcome>) | undefined;
}

/** The alert text a manual action leaves: nothing on success or cancel. */
export async function manualLinkMessage(action: () => Promise<FileActionOutcome>): Promise<string | null> {
  let outcome: FileActionOutcome;
  try {
    outcome = await action();
  } catch {
    return hostErrorMessage('internal');
  }
  if (outcome.status !== 'error') return null;
  return fileActionMessage('saveManual', outcome, hostErrorMessage).message;
}

export interface ManualLinkViewProps {
  canSave: boolean;
  canOpen: boolean;
  running: boolean;
  message: string | null;
  onSave: () => void;
  onOpen: () => void;
}

export function ManualLinkView({ canSave, canOpen, running, message, onSave, onOpen }: ManualLinkViewProps) {
  if (!canSave && !canOpen) return null;
  return (
    <span className="manual-link" data-testid="manual-link">
      {canSave ? (
        <button type="button" className="about__button" disabled={running} onClick={onSave}>
          {translate('Руководство без интернета · PDF')}
        </button>
      ) : null}
      {canOpen ? (
        <button type="button" className="about__button" disabled={running} onClick={onOpen}>
          {translate('Онлайн-руководство')}
        </button>
      ) : null}
      {message !== null ? (
        <span role="alert" className="manual-link__error">
          {translate(message)}
        </span>
      ) : null}
    </span>
  );
}

export function ManualLink() {
  const { capabilities, actions } = useDesktopUi() as { capabilities: { bundledManuals: boolean }; actions: ManualLinkActions };
  const locale: Locale = useLocale();
  const [running, setRunning] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const live = useRef(true);
  // A ref, so a second press in the same tick already sees the first.
  const busy = useRef(false);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  if (!capabilities.bundledManuals) return null;
  const { saveManualPdf, openExternal } = actions;
  const run = (action: () => Promise<FileActionOutcome>) => {
    if (busy.current) return;
    busy.current = true;
    setRunning(true);
    setMessage(null);
    void manualLinkMessage(action).then((text) => {
      busy.current = false;
      if (!live.current) return;
      setMessage(text);
      setRunning(false);
    });
  };
  return (
    <ManualLinkView
      canSave={saveManualPdf !== undefined}
      canOpen={openExternal !== undefined}
      running={running}
      message={message}
      onSave={() => saveManualPdf && run(() => saveManualPdf(locale))}
      onOpen={() => openExternal && run(() => openExternal(onlineManualUrl(locale)))}
    />
  );
}
