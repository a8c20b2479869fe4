// "Sign out of Cloud?": forget the sign-in here, or end it on the server.
// An alert dialog; Escape cancels unless a choice runs.
import { useId, useRef, useState } from 'react';
import { translate } from '../i18n';
import { useAlertDialog, Modal } from '../shell';
import { runSignOut, signOutTexts, type SignOutChoice, type SignOutPorts } from './account-menu';

export interface SignOutDialogProps {
  readonly ports: SignOutPorts;
  readonly onClose: () => void;
}

export function SignOutDialog({ ports, onClose }: SignOutDialogProps) {
  const [running, setRunning] = useState<SignOutChoice | null>(null);
  const [error, setError] = useState<string | null>(null);
  const inside = useRef<HTMLDivElement>(null);
  const leadId = useId();
  useAlertDialog(inside, leadId);
  const choose = async (choice: SignOutChoice) => {
    setRunning(choice);
    setError(null);
    const failure = await runSignOut(choice, ports);
    setRunning(null);
    if (failure === null) onClose();
    else setError(failure);
  };
  const spinner = (choice: SignOutChoice) => (running === choice ? <span className="cloud-spinner" aria-hidden="true" /> : null);
  return (
    <Modal title={translate(signOutTexts.title)} onClose={() => running === null && onClose()} header={false} closeOnBackdrop={false}>
      <div ref={inside} className="cloud-sign-out" data-testid="cloud-sign-out" aria-busy={running !== null}>
        <p id={leadId}>{translate(signOutTexts.lead)}</p>
        <section>
          <h3>{translate(signOutTexts.forgetTitle)}</h3>
          <p>{translate(signOutTexts.forgetDetail)}</p>
          <button type="button" className="cloud-button cloud-button--primary" data-choice="forget" autoFocus disabled={running !== null} onClick={() => void choose('forget')}>
            {spinner('forget')}
            {translate(signOutTexts.forget)}
          </button>
        </section>
        <section>
          <h3>{translate(signOutTexts.serverTitle)}</h3>
          <p>{translate(signOutTexts.serverDetail)}</p>
          <button type="button" className="cloud-button" data-choice="server" disabled={running !== null} onClick={() => void choose('server')}>
            {spinner('server')}
            {translate(signOutTexts.server)}
          </button>
        </section>
        {error ? (
          <p className="cloud-error" role="alert" data-testid="cloud-sign-out-error">
            {translate(error)}
          </p>
        ) : null}
        <div className="cloud-actions">
          <button type="button" className="cloud-button" disabled={running !== null} onClick={onClose}>
            {translate(signOutTexts.cancel)}
          </button>
        </div>
      </div>
    </Modal>
  );
}
