// The guide's steps: which are done and which one is now.
import { msg } from '../../i18n';

export type GuideStep = 'cargo' | 'equipment' | 'calculate' | 'result';

export const GUIDE_STEPS: readonly GuideStep[] = ['cargo', 'equipment', 'calculate', 'result'];

export const GUIDE_LABELS: Record<GuideStep, string> = {
  cargo: msg('Грузовые места'),
  equipment: msg('Транспорт'),
  calculate: msg('Рассчитать загрузку'),
  result: msg('Проверка плана'),
};

export interface GuideInputs {
  /** The project has units and no validation messages. */
  readonly cargoReady: boolean;
  /** The equipment tab was opened for this project in this session. */
  readonly equipmentSeen: boolean;
  /** A current plan exists. */
  readonly planReady: boolean;
}

export interface GuideState {
  readonly done: Readonly<Record<GuideStep, boolean>>;
  readonly current: GuideStep;
}

export function guideState({ cargoReady, equipmentSeen, planReady }: GuideInputs): GuideState {
  const done = { cargo: cargoReady, equipment: planReady || equipmentSeen, calculate: planReady, result: false };
  const current: GuideStep = !done.cargo ? 'cargo' : !done.equipment ? 'equipment' : !done.calculate ? 'calculate' : 'result';
  return { done, current };
}
