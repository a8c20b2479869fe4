// The plan views the check panels and the axle review show, handed in by the
// planner root: the quality figures and the layout preview belong to the plan
// views, and a panel without them shows the rest of its content.
import { createContext, useContext, type ComponentType } from 'react';
import type { LayoutQuality, Plan, Project } from '../../engine';
import type { UnitSystem } from '../../units';

export interface QualityMetricsProps {
  readonly quality: LayoutQuality;
  readonly unitSystem?: UnitSystem | undefined;
}

export interface LayoutPreviewProps {
  readonly project: Project;
  readonly plan: Plan | undefined;
}

export interface CheckViews {
  readonly QualityMetrics?: ComponentType<QualityMetricsProps> | undefined;
  readonly LayoutPreview?: ComponentType<LayoutPreviewProps> | undefined;
}

const Views = createContext<CheckViews>({});

export const CheckViewsProvider = Views.Provider;

export function useCheckViews(): CheckViews {
  return useContext(Views);
}
