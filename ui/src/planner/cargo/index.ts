// The cargo tab: list, row form, order and table import.
export { CargoList, placedCounts } from './CargoList';
export { CargoItemForm, CARGO_PALETTE, type CargoItemFormProps } from './CargoItemForm';
export type { CargoOrderDialogProps } from './CargoOrderDialog';
export type { CargoImportDialogProps } from './CargoImportDialog';
export { cargoDialogs } from './dialogs';
export { CargoTabProvider, type CargoTabValue } from './ports';
export * from './flows';
export { CARGO_MESSAGES } from './messages';
