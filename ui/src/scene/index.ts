// The 3D plan scene. The three.js code lives in its own chunk, loaded the first
// time a 3D view is shown.
import { lazy } from 'react';

export type {
  SceneView,
  SceneEditor,
  SceneProps,
  ScenePositionPatch,
  ScenePick,
  ScenePointerEvent,
  ScenePointerHandler,
  SceneBody,
  SceneStage,
} from './types';
export { useSceneStage } from './stage-context';

/** Lazily loaded; show it inside a Suspense boundary (see `SceneLoading`). */
export const Scene = lazy(() => import('./Scene'));
export { SceneLoading } from './SceneLoading';
// Plain views without three.js: the top plan and the placed-unit selector.
export { TopPlanView, draftPosition, CLICK_SLOP_PX, type TopPlanViewProps, type TopPlanEditor } from './TopPlanView';
export { PlacedUnitSelector, type PlacedUnitSelectorProps } from './PlacedUnitSelector';
export { palletItemBoxes, type PalletBox } from './pallet-boxes';
