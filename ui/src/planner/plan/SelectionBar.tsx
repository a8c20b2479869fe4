// The selected cargo row or placed unit: what it is, and what can be done
// with it (edit the row, move or pin the unit, clear the selection).
import { useEffect, useRef, useState } from 'react';
import { translate, useLocale } from '../../i18n';
import { useMeasurements } from '../../units';
import { usePlanner, usePlannerContext } from '../context';
import { togglePin, type PlanFlowPorts } from './flows';
import { SELECTION_TEXTS } from './texts';

export function SelectionBar({ flows, blocked }: { flows: PlanFlowPorts; blocked: boolean }) {
  const { store, select } = usePlannerContext();
  useLocale();
  const measures = useMeasurements();
  const project = usePlanner(select.activeProject);
  const placements = usePlanner(select.shownPlacements);
  const unitId = usePlanner((s) => s.selectedUnitId);
  const cargoId = usePlanner((s) => s.selectedCargoId);
  const commitRunning = usePlanner((s) => s.commitRunning);
  const pinButton = useRef<HTMLButtonElement>(null);
  const [refocus, setRefocus] = useState(false);
  const placement = unitId === null ? undefined : placements.find((p) => p.unitId === unitId);
  const row = project.cargo.find((candidate) => candidate.id === (placement?.cargoId ?? cargoId));
  const editable = !blocked && !commitRunning;

  // The pin button is disabled while its change is written; once editing is
  // possible again it gets back the focus it had.
  useEffect(() => {
    if (refocus && editable) {
      pinButton.current?.focus();
      setRefocus(false);
    }
  }, [refocus, editable]);

  if (!row) return null;
  const pinned = placement !== undefined && (project.fixedPlacements ?? []).some((p) => p.unitId === placement.unitId);
  const pin = async () => {
    if (!placement) return;
    const hadFocus = document.activeElement === pinButton.current;
    await togglePin(flows, placement);
    if (hadFocus) setRefocus(true);
  };
  const details = placement
    ? measures.text(SELECTION_TEXTS.placed, {
        p0: placement.instance,
        p1: placement.step,
        p2: measures.n(placement.x),
        p3: measures.n(placement.y),
        p4: measures.n(placement.z),
      })
    : translate(SELECTION_TEXTS.row, {
        p0: row.quantity,
        p1: row.weight === null ? translate(SELECTION_TEXTS.weightNotSet) : measures.text(SELECTION_TEXTS.weight, { p0: measures.n(row.weight, 'mass') }),
      });
  const state = store.getState;
  return (
    <div className="plan-selection" data-testid="selection-bar">
      <span className="plan-selection__swatch" style={{ background: row.color }} aria-hidden="true" />
      <strong>{row.name}</strong>
      <span data-testid="selection-details">{details}</span>
      <div className="plan-selection__actions">
        <button type="button" className="planner-button" onClick={() => state().openModal({ type: 'cargo', cargo: row })}>
          {translate(SELECTION_TEXTS.editCargo)}
        </button>
        {placement ? (
          <>
            <button type="button" className="planner-button" data-testid="unit-position" onClick={() => state().openModal({ type: 'move', placement })}>
              {translate(SELECTION_TEXTS.position)}
            </button>
            <button
              ref={pinButton}
              type="button"
              className="planner-button"
              data-testid="pin"
              aria-pressed={pinned}
              disabled={!editable}
              onClick={() => void pin()}
            >
              {translate(pinned ? SELECTION_TEXTS.unpin : SELECTION_TEXTS.pin)}
            </button>
          </>
        ) : null}
        <button type="button" className="planner-button" onClick={() => state().patch({ selectedUnitId: null, selectedCargoId: null })}>
          {translate(SELECTION_TEXTS.clear)}
        </button>
      </div>
    </div>
  );
}
