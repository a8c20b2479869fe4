// The switch between the simple and the full presentation of the planner.
import { translate } from '../../i18n';
import { usePlannerContext } from '../context';
import { useExperience } from './context';
import type { PlannerExperience } from '../state';

export function ExperienceSwitch() {
  const { store } = usePlannerContext();
  const { experience } = useExperience();
  const choose = (next: PlannerExperience) => store.getState().patch({ plannerExperience: next });
  return (
    <div
      className="experience-switch"
      role="group"
      data-testid="experience-switch"
      aria-label={translate('Настройки интерфейса')}
      title={translate('Простой и полный режимы меняют только интерфейс.')}
    >
      <button type="button" aria-pressed={experience === 'simple'} onClick={() => choose('simple')}>
        {translate('Простой режим')}
      </button>
      <button type="button" aria-pressed={experience === 'full'} onClick={() => choose('full')}>
        {translate('Полный режим')}
      </button>
    </div>
  );
}
