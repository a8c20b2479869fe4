// The cloud team window as the root's `cloudTeam` dialog: shown only while a
// cloud space is selected; the store closes it when that space changes.
import { LazyCloudTeamWindow } from '../../team';
import { activeProjectOf } from '../state';
import { usePlanner, usePlannerContext } from '../context';
import type { ModalComponentProps } from '../context';

export function CloudTeamDialog({ onClose }: ModalComponentProps<'cloudTeam'>) {
  const { select } = usePlannerContext();
  const context = usePlanner((state) => state.cloudOrg);
  const projectName = usePlanner((state) => activeProjectOf(state.workspace).name);
  const planCurrent = usePlanner((state) => select.currentPlan(state) !== undefined);
  if (context === null) return null;
  return <LazyCloudTeamWindow context={context} onClose={onClose} projectName={projectName} planCurrent={planCurrent} />;
}
