// The toolbar button that opens the history dialog, with the number of the
// last version when the project has a history.
import { translate } from '../../i18n';
import { usePlanner } from '../context';
import { HISTORY_TEXTS } from './messages';
import { activeHistory } from './restore';

export function LoadHistoryButton() {
  const last = usePlanner((state) => activeHistory(state.workspace)?.entries.at(-1)?.number);
  const open = usePlanner((state) => state.openModal);
  return (
    <button type="button" className="planner-button" data-testid="load-history" onClick={() => open({ type: 'layoutHistory' })}>
      {last === undefined ? translate(HISTORY_TEXTS.button) : translate(HISTORY_TEXTS.buttonNumbered, { p0: last })}
    </button>
  );
}
