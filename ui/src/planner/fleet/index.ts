// The fleet selection dialog, its toolbar button and the modal entry that
// binds both to the planner's fleet search.
export { FleetSelectionDialog, fleetSummary, type FleetSelectionDialogProps } from './FleetSelectionDialog';
export { FindTransportButton } from './FindTransportButton';
export { fleetModal, type FleetModalDeps } from './FleetModal';
export { FleetDialogModel, defaultFleetPresetIds, fleetRateRows, FLEET_TIMEOUT_MS, type FleetDialogPorts, type FleetDialogState } from './model';
export { FLEET_TEXTS } from './messages';
