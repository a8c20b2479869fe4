// The planner: its store and write path, the engine runs, and the page in
// its two experiences.
export * from './runs';
export * from './state';
export { PlannerApp, startWorkspace, type PlannerAppProps, type StartWorkspace } from './PlannerApp';
export { equipmentDisplayName } from './equipment';
// The candidate preview and the quality figures other panels show a plan with.
export { LayoutPreview, QualityMetrics, type LayoutPreviewProps, type QualityMetricsProps } from './plan';
export { isLinkportHash, setLinkportHash, startPage } from './root/location';
export { parseSharedLinks, SHARED_LINKS_KEY } from './root/shared-links';
export { usePlanner, usePlannerContext } from './root/context';
export type { ModalComponentProps, ModalRegistry } from './root/ModalHost';
export type { PlannerPageSlots } from './root/PlannerPage';
export { TOOLBAR_ORDER, type ToolbarButton, type ToolbarButtons } from './page';
export { EXPERIENCE_MIRROR_KEY, resolvePlannerExperience } from './simple';
