// The fleet selection's toolbar button and the modal entry that binds the
// dialog to the planner's fleet search. The dialog and its model load when
// it first opens (FleetModal.tsx).
export { FindTransportButton } from './FindTransportButton';
export { fleetModal, type FleetModalDeps } from './FleetModal';
export { FLEET_TEXTS } from './messages';
