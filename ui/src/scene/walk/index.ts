// The first-person walk-through: its camera and input, crosshair aiming, and
// the on-screen controls.
//
// Mounting: the scene renders `<FirstPersonCamera />` through its `firstPerson`
// property, inside the Canvas, only while the view is "firstPerson" (it makes
// its own perspective camera the default one and gives it back on unmount);
// it reads the body, placements, `reset`, `zoom`, the editor record,
// `onSelect` and `onAimChange` from `useSceneStage()`.
// `<FirstPersonOverlay adding canPlace aimed onPlace />` goes in the scene's
// `overlay` property (outside the Canvas, inside the `.scene-stage` element);
// it finds the canvas there and talks to the camera only through the canvas
// events `tessmorvelle:first-person` and `tessmorvelle:first-person-place`.
// The planner shows it without properties, as a navigation pad.
export { FirstPersonCamera } from './FirstPersonCamera';
export { FirstPersonOverlay, type FirstPersonOverlayProps } from './FirstPersonOverlay';
export { PLACE_EVENT, WALK_EVENT, type MoveAction, type WalkAction, type WalkEventDetail } from './input';
export { startPose, look, type Pose } from './pose';
export { walk, walkBounds, obstacleOf, type Drive, type Obstacle } from './motion';
export { classifyAim, type Aim, type AimKind } from './aim';
