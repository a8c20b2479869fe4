import { createContext, useContext } from 'react';
import type { SceneStage } from './types';

export const SceneStageContext = createContext<SceneStage | null>(null);

/** The running scene; only inside the scene's canvas (or its overlay). */
export function useSceneStage(): SceneStage {
  const stage = useContext(SceneStageContext);
  if (!stage) throw new Error('useSceneStage outside the scene');
  return stage;
}
