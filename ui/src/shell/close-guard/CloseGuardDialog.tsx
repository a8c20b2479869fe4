// The question the close guard asks: save, leave without saving, or stay.
import { useEffect, useId, useRef } from 'react';
import { msg, translate } from '../../i18n';
import { Modal, displayFileName, hostErrorMessage } from '../desktop';
import { useAlertDialog } from './alert-dialog';
import type { GuardReason, GuardState } from './reducer';
import './close-guard.css';

interface ReasonTexts {
  title: string;
  lead: string;
  discard: string;
  cancel: string;
}

const UNSAVED_LEAD = msg('В рабочей области есть изменения, которых нет в вашем файле.');
const CANCEL = msg('Отмена');

export const guardTexts: Readonly<Record<GuardReason, ReasonTexts>> = Object.freeze({
  close: {
    title: msg('Закрыть Quillabrandt?'),
    lead: UNSAVED_LEAD,
    discard: msg('Закрыть без сохранения'),
    cancel: msg('Остаться в приложении'),
  },
  new: {
    title: msg('Начать новый проект?'),
    lead: UNSAVED_LEAD,
    discard: msg('Не сохранять и начать новый'),
    cancel: CANCEL,
  },
  open: {
    title: msg('Открыть другой файл?'),
    lead: msg('Открытие файла заменит текущую рабочую область, а в ней есть изменения, которых нет в вашем файле.'),
    discard: msg('Не сохранять и открыть'),
    cancel: CANCEL,
  },
  'file-association': {
    title: msg('Открыть полученный файл?'),
    lead: msg(
      'Другая программа передала файл. Его открытие заменит текущую рабочую область, а в ней есть изменения, которых нет в вашем файле.',
    ),
    discard: msg('Не сохранять и открыть'),
    cancel: CANCEL,
  },
  restart: {
    title: msg('Перезапустить Quillabrandt?'),
    lead: msg('Для перезапуска нужно закрыть окно, а в рабочей области есть изменения, которых нет в вашем файле.'),
    discard: msg('Не сохранять и перезапустить'),
    cancel: CANCEL,
  },
});

export interface CloseGuardDialogProps {
  state: GuardState;
  /** The workspace's file, or null when it has none. */
  fileName: string | null;
  onSave: () => void;
  onDiscard: () => void;
  onCancel: () => void;
}

export function CloseGuardDialog(props: CloseGuardDialogProps) {
  if (props.state.status === 'idle') return null;
  return <GuardQuestion {...props} state={props.state} />;
}

export function WarningIcon({ className }: { className: string }) {
  return (
    <svg className={className} viewBox="0 0 24 24" width="28" height="28" aria-hidden="true" focusable="false">
      <path d="M12 3 2 21h20L12 3Z" fill="none" strokeWidth="2" strokeLinejoin="round" />
      <path d="M12 10v5M12 18v.5" fill="none" strokeWidth="2" strokeLinecap="round" />
    </svg>
  );
}

function GuardQuestion({ state, fileName, onSave, onDiscard, onCancel }: CloseGuardDialogProps & { state: Exclude<GuardState, { status: 'idle' }> }) {
  const texts = guardTexts[state.reason];
  const saving = state.status === 'saving';
  const note = state.status === 'asking' ? state.note : undefined;
  const leadId = useId();
  const body = useRef<HTMLDivElement>(null);
  const saveButton = useRef<HTMLButtonElement>(null);
  useAlertDialog(body, leadId);
  // Runs after the dialog has opened (its own effect runs first), and again whenever a question comes back.
  useEffect(() => {
    if (state.status === 'asking') saveButton.current?.focus();
  }, [state]);
  const target = state.reason === 'open' || state.reason === 'file-association' ? displayFileName(state.target) : null;
  const noteText =
    note === undefined
      ? null
      : note === 'save-cancelled'
        ? translate('Сохранение отменено.')
        : translate(hostErrorMessage(state.status === 'asking' ? state.errorCode : undefined));

  return (
    <Modal title={translate(texts.title)} header={false} closeOnBackdrop={false} onClose={() => (saving ? undefined : onCancel())}>
      <div className="guard-dialog" ref={body} data-testid="close-guard" data-reason={state.reason} data-status={state.status}>
        <div className="guard-dialog__lead">
          <WarningIcon className="guard-dialog__icon" />
          <p id={leadId}>{translate(texts.lead)}</p>
        </div>
        <dl className="guard-dialog__facts">
          <dt>{translate('Файл')}</dt>
          <dd>{displayFileName(fileName) ?? translate('Без названия')}</dd>
          {target !== null && (
            <>
              <dt>{translate('Будет открыт')}</dt>
              <dd>{target}</dd>
            </>
          )}
        </dl>
        {noteText !== null && (
          <div className="guard-dialog__note" role="alert">
            <p>{noteText}</p>
            <p>{translate('Изменения остались несохранёнными. Ничего не закрыто и не заменено.')}</p>
          </div>
        )}
        <div className="guard-dialog__buttons">
          <button type="button" ref={saveButton} className="guard-dialog__primary" disabled={saving} aria-busy={saving || undefined} onClick={onSave}>
            {saving ? (
              <>
                <span className="guard-dialog__spinner" aria-hidden="true" />
                {translate('Сохранение…')}
              </>
            ) : (
              translate('Сохранить')
            )}
          </button>
          <button type="button" className="guard-dialog__danger" disabled={saving} onClick={onDiscard}>
            {translate(texts.discard)}
          </button>
          <button type="button" className="guard-dialog__secondary" disabled={saving} onClick={onCancel}>
            {translate(texts.cancel)}
          </button>
        </div>
      </div>
    </Modal>
  );
}
