// How the plan is looked at: the vehicle shown, the camera's view and mode,
// labels and measuring, zoom, the loading steps shown and played, the
// selected unit, and the cargo list's search, filter and selected row.
export type ShapeFilter = 'all' | 'box' | 'cylinder';
export type View = 'perspective' | 'top' | 'side' | 'door' | 'firstPerson';
export type ViewMode = '3d' | 'plan';

export interface PlanViewData {
  readonly containerIndex: number;
  readonly view: View;
  readonly mode: ViewMode;
  readonly labels: boolean;
  readonly measure: boolean;
  readonly cameraReset: number;
  readonly zoom: number;
  /** Infinity shows every step. */
  readonly visibleStep: number;
  readonly playing: boolean;
  readonly selectedUnitId: string | null;
  readonly cargoSearch: string;
  readonly shapeFilter: ShapeFilter;
  readonly selectedCargoId: string | null;
}

export const INITIAL_PLAN_VIEW: PlanViewData = Object.freeze({
  containerIndex: 0,
  view: 'perspective',
  mode: '3d',
  labels: false,
  measure: false,
  cameraReset: 0,
  zoom: 1,
  visibleStep: Infinity,
  playing: false,
  selectedUnitId: null,
  cargoSearch: '',
  shapeFilter: 'all',
  selectedCargoId: null,
});
