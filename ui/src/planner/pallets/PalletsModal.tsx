// The pallet dialogs as the planner opens them: the planner as its `pallets`
// modal over the active project and the one write path, and the details of a
// pallet row for the cargo modal. Both are loaded when first opened.
import { lazy, type ComponentType } from 'react';
import type { CargoItem } from '../../engine';
import { activeProjectOf, applyPallets, type WritePorts } from '../state';
import { usePlanner, usePlannerContext } from '../context';
import type { ModalComponentProps } from '../context';

const LazyPlanner = lazy(() => import('./PalletPlannerDialog').then((module) => ({ default: module.PalletPlannerDialog })));
const LazyDetails = lazy(() => import('./PalletDetailsDialog').then((module) => ({ default: module.PalletDetailsDialog })));

export interface PalletsModalDeps {
  readonly module: WebAssembly.Module;
  readonly write: WritePorts;
}

/** The registry entry of the `pallets` modal. */
export function palletsModal({ module, write }: PalletsModalDeps): ComponentType<ModalComponentProps<'pallets'>> {
  return function PalletsModal({ onClose }) {
    const { engine, store } = usePlannerContext();
    const project = usePlanner((state) => activeProjectOf(state.workspace));
    const disabled = usePlanner((state) => state.updateApplying) || store.getState().editBlocked();
    return (
      <LazyPlanner
        // Another project starts a new planner.
        key={project.id}
        project={project}
        disabled={disabled}
        onApply={(cargo, source) => applyPallets(write, cargo, source)}
        onClose={onClose}
        engine={engine}
        module={module}
      />
    );
  };
}

export interface PalletDetailsProps {
  readonly cargo: CargoItem;
  readonly disabled: boolean;
  readonly onSave: (row: CargoItem) => void;
  readonly onClose: () => void;
}

/** What the cargo modal shows for a pallet row. */
export function PalletDetails(props: PalletDetailsProps) {
  const { engine } = usePlannerContext();
  return <LazyDetails {...props} engine={engine} />;
}
