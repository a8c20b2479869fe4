// The state of the recovery copy with the actions that fit it. Starting a
// new session replaces the copy, so it asks first; a change of state closes
// that question.
import { CircleAlert, CircleCheck, Info, TriangleAlert } from 'lucide-react';
import { useState } from 'react';
import { msg, translate } from '../../i18n';
import { recoveryActionLabels, recoveryNoticeView, type RecoveryAction, type RecoveryState, type ViewTone } from '../../shell';

export const START_NEW_TITLE = msg('Начать новый сеанс?');
export const START_NEW_DETAIL = msg('Предыдущая копия восстановления будет заменена. Файлы, сохранённые на вашем компьютере, останутся.');
export const START_NEW_ORIGINAL = msg('Сначала сохраните исходную копию отдельным файлом.');
export const START_NEW_CANCEL = msg('Не начинать');
export const START_NEW_CONFIRM = msg('Да, начать новый сеанс');

export interface RecoveryNoticeProps {
  readonly state: RecoveryState;
  readonly hasOriginal: boolean;
  readonly busy: boolean;
  readonly allowStartNew: boolean;
  readonly onAction: (action: RecoveryAction) => void;
}

/** The notice's actions in order: the kept original first and a new session last, when a new session may start. */
export function recoveryNoticeActions(state: RecoveryState, hasOriginal: boolean, allowStartNew: boolean): RecoveryAction[] {
  const actions = [...recoveryNoticeView(state, hasOriginal).actions];
  if (allowStartNew && hasOriginal && !actions.includes('exportOriginal')) actions.unshift('exportOriginal');
  if (allowStartNew && !actions.includes('startNew')) actions.push('startNew');
  return actions;
}

const ICONS: Record<ViewTone, typeof Info> = { success: CircleCheck, info: Info, warning: TriangleAlert, danger: CircleAlert, neutral: Info };
const ALERTS: ReadonlySet<RecoveryState> = new Set(['corrupt', 'unavailable', 'conflict']);

export function RecoveryNotice(props: RecoveryNoticeProps) {
  const { state, hasOriginal, busy, allowStartNew, onAction } = props;
  const view = recoveryNoticeView(state, hasOriginal);
  const actions = recoveryNoticeActions(state, hasOriginal, allowStartNew);
  // The question belongs to the state it was asked in.
  const [askingIn, setAskingIn] = useState<RecoveryState | null>(null);
  const asking = askingIn === state;
  const Icon = ICONS[view.tone];
  return (
    <section className={`recovery-notice recovery-notice--${view.tone}`} role={ALERTS.has(state) ? 'alert' : 'status'} data-testid="recovery-notice" data-state={state}>
      <Icon className="recovery-notice__icon" size={18} aria-hidden="true" />
      <div className="recovery-notice__body">
        <h3 className="recovery-notice__title">{translate(view.title)}</h3>
        <p className="recovery-notice__detail">{translate(view.detail)}</p>
        {asking ? (
          <div className="recovery-notice__confirm" data-testid="start-new-confirm">
            <strong>{translate(START_NEW_TITLE)}</strong>
            <p>{translate(START_NEW_DETAIL)}</p>
            {hasOriginal ? <p>{translate(START_NEW_ORIGINAL)}</p> : null}
            <div className="recovery-notice__actions">
              <button type="button" className="btn" disabled={busy} onClick={() => setAskingIn(null)}>
                {translate(START_NEW_CANCEL)}
              </button>
              <button
                type="button"
                className="btn primary danger"
                disabled={busy}
                onClick={() => {
                  setAskingIn(null);
                  onAction('startNew');
                }}
              >
                {translate(START_NEW_CONFIRM)}
              </button>
            </div>
          </div>
        ) : actions.length > 0 ? (
          <div className="recovery-notice__actions">
            {actions.map((action, index) => (
              <button
                key={action}
                type="button"
                className={index === 0 ? 'btn primary' : 'btn'}
                data-action={action}
                disabled={busy}
                onClick={() => (action === 'startNew' ? setAskingIn(state) : onAction(action))}
              >
                {translate(recoveryActionLabels[action])}
              </button>
            ))}
          </div>
        ) : null}
      </div>
    </section>
  );
}
