// The one toast: its text passes through the translation at render, so a
// source text or an already translated one follows language switches.
import { Check, X } from 'lucide-react';
import { translate } from '../../i18n';
import { usePlanner } from './context';

export function Toast() {
  const text = usePlanner((state) => state.toast);
  const dismiss = usePlanner((state) => state.dismissToast);
  if (text === '') return null;
  return (
    <div className="planner-toast" role="status" data-testid="toast">
      <Check className="planner-toast__icon" size={16} aria-hidden="true" />
      <span className="planner-toast__text">{translate(text)}</span>
      <button type="button" className="planner-icon-button" aria-label={translate('Закрыть уведомление')} onClick={dismiss}>
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}
