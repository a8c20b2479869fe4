// The pallet planner and the details of a pallet row, their modal entries and
// the toolbar button. The dialogs themselves load when first opened.
export { palletsModal, PalletDetails, type PalletsModalDeps, type PalletDetailsProps } from './PalletsModal';
export { PalletsButton } from './PalletsButton';
export { isEligibleRow } from './model';
export { PALLET_TEXTS } from './messages';
