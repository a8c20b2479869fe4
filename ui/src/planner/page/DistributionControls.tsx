// The distribution controls of the page: each change is a project patch.
import type { Project } from '../../engine';
import { msg, translate } from '../../i18n';
import { applyProjectPatch } from '../state';
import { usePlanner, usePlannerContext } from '../context';
import { usePageActions } from './context';
import { weightsKnown } from './summary';

export type DistributionChoice = 'compact' | NonNullable<Project['distribution']>;

const CHOICES: readonly { readonly id: DistributionChoice; readonly label: string; readonly weight: boolean }[] = [
  { id: 'compact', label: msg('Компактно · заполнять по очереди'), weight: false },
  { id: 'volume', label: msg('Равномерно по объёму'), weight: false },
  { id: 'weight', label: msg('Равномерно по весу'), weight: true },
  { id: 'combined', label: msg('По объёму и весу'), weight: true },
];

/** The value the select shows: compact, else the stored distribution. */
export const distributionChoice = (project: Pick<Project, 'strategy' | 'distribution'>): DistributionChoice =>
  project.strategy === 'compact' ? 'compact' : (project.distribution ?? 'volume');

/** The patch of a choice: compact sets only the strategy, so the distribution is kept for a return. */
export function distributionPatch(choice: DistributionChoice): Partial<Project> {
  return choice === 'compact' ? { strategy: 'compact' } : { strategy: 'balanced', distribution: choice };
}

/** Which choices cannot be taken now. */
export const choiceDisabled = (choice: DistributionChoice, project: Pick<Project, 'cargo'>): boolean =>
  CHOICES.some((c) => c.id === choice && c.weight) && !weightsKnown(project);

export function DistributionControls() {
  const { select } = usePlannerContext();
  const { ports, editBlocked } = usePageActions();
  const project = usePlanner(select.activeProject);
  const known = weightsKnown(project);
  const patch = (fields: Partial<Project>) => void applyProjectPatch(ports, fields);
  return (
    <div className="planner-distribution" data-testid="distribution-controls">
      <label className="planner-distribution__field">
        <span>{translate('Распределение')}</span>
        <select
          aria-label={translate('Распределение груза')}
          value={distributionChoice(project)}
          disabled={editBlocked}
          onChange={(event) => patch(distributionPatch(event.target.value as DistributionChoice))}
        >
          {CHOICES.map((choice) => (
            <option key={choice.id} value={choice.id} disabled={choice.weight && !known}>
              {translate(choice.label)}
            </option>
          ))}
        </select>
      </label>
      <label className="planner-distribution__check">
        <input
          type="checkbox"
          data-testid="floor-first"
          checked={project.floorFirst !== false}
          disabled={editBlocked}
          onChange={(event) => patch({ floorFirst: event.target.checked })}
        />
        <span>
          {translate('Низкий центр тяжести')}
          <small>{translate('Сначала пол, затем нижние ярусы')}</small>
        </span>
      </label>
      <label className="planner-distribution__check">
        <input
          type="checkbox"
          data-testid="balance-center"
          checked={project.balanceCenter === true}
          disabled={editBlocked || !known}
          onChange={(event) => patch({ balanceCenter: event.target.checked })}
        />
        <span>
          {translate('Центрировать массу')}
          <small>{known ? translate('По длине и ширине контейнера') : translate('Сначала укажите вес всех грузов.')}</small>
        </span>
      </label>
    </div>
  );
}
