// The toolbar button that opens the pallet planner.
import { translate } from '../../i18n';
import { usePlanner, usePlannerContext } from '../context';
import { PALLET_TEXTS } from './messages';
import { isEligibleRow } from './model';

export function PalletsButton({ blocked }: { readonly blocked: boolean }) {
  const { store, select } = usePlannerContext();
  const calculating = usePlanner((state) => state.run.calculating);
  const eligible = usePlanner((state) => select.activeProject(state).cargo.some(isEligibleRow));
  return (
    <button
      type="button"
      className="planner-button"
      data-testid="pallets-open"
      disabled={blocked || calculating || !eligible}
      onClick={() => store.getState().openModal({ type: 'pallets' })}
    >
      {translate(PALLET_TEXTS.button)}
    </button>
  );
}
