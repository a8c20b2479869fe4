// The planner, one page of the app: its store and the one write path of
// saved state, the engine runs, and the page in its two experiences with its
// tabs, plan views, checks, dialogs and exports, and its own projects,
// catalogue and help pages.
export * from './runs';
export * from './state';
export { equipmentDisplayName } from './equipment';
// The candidate preview and the quality figures other panels show a plan with.
export { LayoutPreview, QualityMetrics, type LayoutPreviewProps, type QualityMetricsProps } from './plan';
export { isLinkportHash, parseSharedLinks, setLinkportHash, SHARED_LINKS_KEY, startPage } from './root';
export { usePlanner, usePlannerContext, type ModalComponentProps, type ModalRegistry } from './context';
export { TOOLBAR_ORDER, type PlannerPageSlots, type ToolbarButton, type ToolbarButtons } from './page';
export { EXPERIENCE_MIRROR_KEY, resolvePlannerExperience } from './simple';
// What the app wires around the page: the store's context, the page's frame
// and the dialogs and controls its slots hold.
export { PlannerProvider, type PlannerContextValue } from './context';
export { editorRequested, startWorkspace, type StartWorkspace, ModalHost, OpeningWorkspace, PlannerPage, restoreWorkspaceState, readSharedLinks, writeSharedLinks, storageChecks, Toast, CloudTeamDialog, ShareLinksDialog } from './root';
export { EquipmentTab, ExternalLinkOpener } from './equipment';
export { FindTransportButton, fleetModal } from './fleet';
export { PalletsButton, palletsModal } from './pallets';
export { historyModal, LoadHistoryButton } from './history';
export { CargoList, CargoTabProvider, cargoDialogs } from './cargo';
export { PersonalAIButton, PersonalAIDock } from './personal-ai';
export { aiImportModal, documentRecognition } from './ai-import';
export { AxleReviewHost, ChecksTab, ChecksTabMark, CheckViewsProvider, type CheckViews } from './checks';
export { addNewProject, exportProjectJson, isOwnPage, PlannerPages, type PagePorts } from './pages';
export { BuildFromScratchButton, planDialogs, VisualizationCard } from './plan';
export { PageActionsProvider, pageDialogs, type PageActions } from './page';
export { ExperienceProvider, useResolvedExperience, useExperience } from './simple';
export { BrandingDialog, DocumentSettingsDialog, ExportMenu, ExportsProvider, exportInstructionsPdf, SimpleResultExports, type PlannerExportPorts } from './exports';
