// The step guide of the simple mode.
import { Check } from 'lucide-react';
import { translate } from '../../i18n';
import { GUIDE_LABELS, GUIDE_STEPS, guideState, type GuideStep } from './guide';

export interface PlannerGuideProps {
  readonly cargoReady: boolean;
  readonly equipmentReady: boolean;
  readonly planReady: boolean;
  readonly busy: boolean;
  readonly onCargo: () => void;
  readonly onEquipment: () => void;
  readonly onCalculate: () => void;
  readonly onHide: () => void;
}

export function PlannerGuide(props: PlannerGuideProps) {
  const { busy } = props;
  const { done, current } = guideState({ cargoReady: props.cargoReady, equipmentSeen: props.equipmentReady, planReady: props.planReady });
  const actions: Record<Exclude<GuideStep, 'result'>, () => void> = { cargo: props.onCargo, equipment: props.onEquipment, calculate: props.onCalculate };
  return (
    <nav className="planner-guide" data-testid="planner-guide" aria-label={translate('Как работать')}>
      <ol className="planner-guide__steps">
        {GUIDE_STEPS.map((step, index) => {
          const calculating = step === 'calculate' && busy;
          const state = calculating ? translate('Расчёт…') : done[step] ? translate('Готово') : step === current ? translate('Сейчас') : '';
          const mark = done[step] && !calculating ? <Check size={14} aria-label={translate('Готово')} /> : <span>{index + 1}</span>;
          const body = (
            <>
              <span className="planner-guide__mark">{mark}</span>
              <span className="planner-guide__label">{translate(GUIDE_LABELS[step])}</span>
              {state !== '' ? <small className="planner-guide__state">{state}</small> : null}
            </>
          );
          return (
            <li
              key={step}
              className="planner-guide__step"
              data-step={step}
              data-done={done[step] ? 'true' : 'false'}
              aria-current={step === current ? 'step' : undefined}
            >
              {step === 'result' ? (
                <span className="planner-guide__body">{body}</span>
              ) : (
                <button
                  type="button"
                  className="planner-guide__body"
                  disabled={step === 'calculate' && (busy || !done.cargo)}
                  onClick={actions[step]}
                >
                  {body}
                </button>
              )}
            </li>
          );
        })}
      </ol>
      <button type="button" className="planner-link-button" onClick={props.onHide}>
        {translate('Скрыть подсказки')}
      </button>
    </nav>
  );
}
