// The equipment tab: vehicles of the active project, the transport catalogue,
// the axle model and balance profile editors, and the save that decides
// whether the accepted plan survives the change.
export { equipmentDisplayName } from './display-name';
export { EquipmentTab, type EquipmentTabProps } from './EquipmentTab';
export { EquipmentForm, equipmentSaveMessage, type EquipmentFormProps, type Presentation } from './EquipmentForm';
export { ExternalLink, ExternalLinkOpener, type OpenExternal } from './ExternalLink';
export { QuickTransportPresets, ReferencePanel, TransportCatalog } from './TransportCatalog';
export { applyEquipmentChange, keepPlanAfterAxleEdit, type EquipmentRuns } from './save';
export { resizeContainers } from './vehicles';
