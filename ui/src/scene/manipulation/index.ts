// Direct manipulation in the scene: the ghost and its measurements, add-mode
// hovering and clicks, surface-tool clicks and move-tool drags.
//
// Mounting: the scene renders `<ManipulationLayer aimed={aimed} />` through its
// `canvasChildren` property, inside the Canvas after the units, in every view.
// The layer reads everything else (editor record, equipment, cargo,
// placements, selection, view, measure, unit system) from `useSceneStage()`,
// hooks into the scene's pointer handling with `addPointerHandler`, and
// switches the camera controls off during a drag with `setControlsEnabled`.
// `aimed` matters only in the walk-through, where the ghost is drawn while the
// crosshair is aimed: pass the last value reported through `onAimChange`.
export { ManipulationLayer, type ManipulationLayerProps } from './ManipulationLayer';
export { Ghost, type GhostProps } from './Ghost';
export { surfacePatch } from './surface';
export { dragPlane, dragPosition, intersectPlane, type DragView, type Plane, type Ray } from './drag';
export { ghostMarks, type GhostMarks, type MeasureLabel, type Segment } from './ghost';
export { roundToStep, type Body, type BoxLike, type PositionPatch, type Vec3 } from './frame';
export { patchForPick, editorStep } from './pick-patch';
export { patchChanges } from './pointer';
