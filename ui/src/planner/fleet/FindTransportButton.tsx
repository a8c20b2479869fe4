// The toolbar button that opens the fleet search.
import { translate } from '../../i18n';
import type { FleetSearch } from '../runs';
import { usePlanner } from '../context';
import { FLEET_TEXTS } from './messages';

export function FindTransportButton({ fleet, blocked }: { readonly fleet: FleetSearch; readonly blocked: boolean }) {
  const calculating = usePlanner((state) => state.run.calculating);
  return (
    <button type="button" className="planner-button" data-testid="find-transport" disabled={blocked || calculating} onClick={() => fleet.startFleetSearch()}>
      {translate(FLEET_TEXTS.findTransport)}
    </button>
  );
}
