// The plan views: the visualization card with its stage, playback, selection
// and figures; the plan drawings other panels reuse (the candidate preview
// and the quality figures); the plan's own changes (pins, the unit position,
// the editor's entry and save).
export { VisualizationCard, usePlanFlows, type VisualizationCardProps } from './VisualizationCard';
export { LayoutPreview, type LayoutPreviewProps } from './LayoutPreview';
export { QualityMetrics, type QualityMetricsProps } from './QualityMetrics';
export { LayoutReview } from './LayoutReview';
export { planDialogs } from './PositionDialog';
export { BuildFromScratchButton } from './BuildFromScratch';
export { applyEditorPlan, openEditor, pinsAfterToggle, saveUnitPosition, startEmptyBuild, togglePin, type PlanFlowPorts } from './flows';
export { manualEditorFor } from './manual';
export { PLAN_MESSAGES } from './messages';
export {
  PLAYBACK_TICK_MS,
  PlaybackClock,
  playbackGroupSize,
  tickStep,
  togglePlayback,
  visiblePlacements,
  type PlaybackPorts,
} from './playback';
export { currentOption, orientationOptions, type OrientationOption } from './position';
