// The history dialog: its toolbar button, the `layoutHistory` modal entry,
// and the planner's restore and anchor writes.
export { LoadHistoryButton } from './LoadHistoryButton';
export { LoadHistoryModal, historyListing, FIRST_SHOWN, SHOWN_STEP, type LoadHistoryModalProps } from './LoadHistoryModal';
export { historyModal, historyWaits, type HistoryModalDeps } from './HistoryModal';
export { activeHistory, anchorVersion, restoreVersion } from './restore';
export { HISTORY_TEXTS } from './messages';
