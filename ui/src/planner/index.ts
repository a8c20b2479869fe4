// The planner: its store and write path, the engine runs, and the page in
// its two experiences.
export * from './runs';
export * from './state';
export { PlannerApp, startWorkspace, type PlannerAppProps, type StartWorkspace } from './PlannerApp';
export { equipmentDisplayName } from './equipment';
// The candidate preview and the quality figures other panels show a plan with.
export { LayoutPreview, QualityMetrics, type LayoutPreviewProps, type QualityMetricsProps } from './plan';
export { isLinkportHash, parseSharedLinks, setLinkportHash, SHARED_LINKS_KEY, startPage } from './root';
export { usePlanner, usePlannerContext, type ModalComponentProps, type ModalRegistry } from './context';
export { TOOLBAR_ORDER, type PlannerPageSlots, type ToolbarButton, type ToolbarButtons } from './page';
export { EXPERIENCE_MIRROR_KEY, resolvePlannerExperience } from './simple';
