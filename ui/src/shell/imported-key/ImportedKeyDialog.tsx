// Asks what to do with an AI key found inside an opened workspace file.
import { useEffect, useId, useRef } from 'react';
import type { CredentialStatus } from '../../bridge';
import { translate } from '../../i18n';
import { Modal, displayFileName, vaultStateForUi } from '../desktop';
import { useAlertDialog, WarningIcon } from '../close-guard';
import type { ImportedKeyChoice } from './chooser';
import './imported-key.css';

export type StoreState = CredentialStatus['vault']['state'];

/** The credential store's state as the dialog sees it; without a status it is unavailable. */
export function effectiveStoreState(status: CredentialStatus | null | undefined): StoreState {
  return status ? vaultStateForUi(status.vault) : 'unavailable';
}

export interface ImportedKeyDialogProps {
  storeState: StoreState;
  fileName?: string | null | undefined;
  busy: boolean;
  onChoose: (choice: ImportedKeyChoice | null) => void;
}

export function ImportedKeyDialog({ storeState, fileName, busy, onChoose }: ImportedKeyDialogProps) {
  const leadId = useId();
  const noteId = useId();
  const body = useRef<HTMLDivElement>(null);
  const first = useRef<HTMLButtonElement>(null);
  useAlertDialog(body, leadId);
  useEffect(() => {
    first.current?.focus();
  }, []);
  const shown = displayFileName(fileName);
  const canRemember = storeState === 'available';
  return (
    <Modal
      title={translate('Файл содержит ключ OpenRouter')}
      header={false}
      closeOnBackdrop={false}
      onClose={() => (busy ? undefined : onChoose(null))}
    >
      <div className="guard-dialog" ref={body} data-testid="imported-key">
        <div className="guard-dialog__lead">
          <WarningIcon className="guard-dialog__icon" />
          <p id={leadId}>{translate('Файл содержит ваш ключ. Он не используется, пока вы не решите, и ничего не отправляется провайдеру.')}</p>
        </div>
        {shown !== null && (
          <dl className="guard-dialog__facts">
            <dt>{translate('Файл')}</dt>
            <dd>{shown}</dd>
          </dl>
        )}
        <div className="key-dialog__note" id={noteId}>
          <p>{translate('Если выбрать «Использовать только в этом сеансе»:')}</p>
          <ul>
            <li>{translate('новый ключ действует до закрытия приложения;')}</li>
            <li>{translate('если ключ был запомнен ранее, он будет удалён из системного хранилища;')}</li>
            <li>{translate('если система не сможет сразу удалить запись, приложение сообщит об этом отдельно.')}</li>
          </ul>
        </div>
        {!canRemember && <p className="guard-dialog__hint">{translate('Хранилище системы сейчас недоступно, поэтому ключ нельзя запомнить.')}</p>}
        <div className="guard-dialog__buttons">
          <button type="button" ref={first} className="guard-dialog__primary" aria-describedby={noteId} disabled={busy} onClick={() => onChoose('session')}>
            {translate('Использовать только в этом сеансе')}
          </button>
          <button type="button" disabled={busy || !canRemember} onClick={() => onChoose('vault')}>
            {translate('Запомнить в защищённом хранилище системы')}
          </button>
          <button type="button" disabled={busy} onClick={() => onChoose('discard')}>
            {translate('Не использовать')}
          </button>
          <button type="button" disabled={busy} onClick={() => onChoose(null)}>
            {translate('Отмена')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
