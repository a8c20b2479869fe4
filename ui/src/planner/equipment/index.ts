// The equipment tab: vehicles of the active project, the transport catalogue,
// the axle model and balance profile editors, and the save that decides
// whether the accepted plan survives the change.
export { equipmentDisplayName } from './display-name';
