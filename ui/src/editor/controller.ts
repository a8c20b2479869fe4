// The editor's state and actions, apart from React so that every path (keys,
// scene callbacks, buttons) goes through one place. Previews are never stored:
// they are derived from the current project, plan and pending change, and
// checked by the manual edit model each time the inputs change.
import { msg } from '../i18n';
import {
  containerAt,
  type BoxChange,
  type CargoItem,
  type Equipment,
  type ManualEditResult,
  type Placement,
  type Plan,
  type UnitClearances,
} from '../engine';
import type { SceneEditor, ScenePositionPatch } from '../scene';
import { allowedOrientations, orientationChange, orientationIndex, type OrientedSize } from './orientations';
import type { ApplyAnswer, EditorPanelProps } from './types';
import { DEFAULT_EDITOR_PREFERENCES, GRID_STEPS, type EditorMode, type EditorPreferenceRecord, type EditorTool, type EditorView, type GridStep } from './preferences';

// History reasons, stored in histories and files as they stand.
export const ADDED_REASON = msg('Ручное добавление груза');
export const REMOVED_REASON = msg('Ручное удаление груза');

export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 3;
const ZOOM_STEP = 0.2;

interface AddChange {
  readonly row: string;
  readonly vehicle: number;
  readonly change: BoxChange;
}

interface MoveChange {
  readonly plan: Plan;
  readonly unit: string;
  readonly change: BoxChange;
}

export interface PanelState {
  readonly step: GridStep;
  readonly tool: EditorTool;
  readonly view: EditorView;
  readonly zoom: number;
  readonly reset: number;
  readonly expanded: boolean;
  readonly dragging: boolean;
  readonly mode: EditorMode;
  readonly row: string | null;
  readonly addChange: AddChange | null;
  readonly moveChange: MoveChange | null;
  readonly cancelDrag: number;
  readonly aimed: boolean;
}

export interface InventoryRow {
  readonly row: CargoItem;
  readonly remaining: number;
}

export interface Derived {
  readonly inventory: readonly InventoryRow[];
  /** Placements of the whole plan, and the sum of all quantities. */
  readonly placedCount: number;
  readonly totalCount: number;
  readonly placements: readonly Placement[];
  readonly selectedPlacement: Placement | null;
  readonly change: BoxChange;
  readonly preview: ManualEditResult | null;
  readonly ghost: Placement | null;
  readonly ghostRow: CargoItem | null;
  readonly locked: boolean;
  readonly removal: ManualEditResult | null;
  readonly body: Equipment;
  readonly clearances: UnitClearances | null;
  readonly orientations: readonly OrientedSize[];
  readonly orientation: number;
  /** Whether Escape resets (a change is pending) rather than closes. */
  readonly pending: boolean;
}

/** A key press as the panel judges it. */
export interface EditorKey {
  readonly key: string;
  readonly ctrlKey?: boolean;
  readonly metaKey?: boolean;
  readonly altKey?: boolean;
  /** The focus is in a field, select, text area, editable element or dialog. */
  readonly inField?: boolean;
  /** The key press comes from a button. */
  readonly onButton?: boolean;
  /** The mouse is locked to the walk-through canvas. */
  readonly pointerLocked?: boolean;
}

export type Axis = 'x' | 'y' | 'z';

function stepOf(value: unknown): GridStep | undefined {
  return GRID_STEPS.find((s) => s === value);
}

const isTool = (v: unknown): v is EditorTool => v === 'move' || v === 'surface';
const isMode = (v: unknown): v is EditorMode => v === 'add' || v === 'move';
const isView = (v: unknown): v is EditorView => v === 'perspective' || v === 'top' || v === 'side' || v === 'door' || v === 'firstPerson';

function hasKeys(change: BoxChange): boolean {
  return Object.keys(change).length > 0;
}

function isPinned(props: EditorPanelProps, unitId: string): boolean {
  return (props.project.fixedPlacements ?? []).some((p) => p.unitId === unitId);
}

function firstRowLeft(props: EditorPanelProps): string | null {
  return inventoryOf(props).find((r) => r.remaining > 0)?.row.id ?? null;
}

function inventoryOf(props: EditorPanelProps): InventoryRow[] {
  const placed = new Map<string, number>();
  for (const p of props.plan.placements) placed.set(p.cargoId, (placed.get(p.cargoId) ?? 0) + 1);
  return props.project.cargo.map((row) => ({ row, remaining: Math.max(0, row.quantity - (placed.get(row.id) ?? 0)) }));
}

/** Answers of `onApply` may come at once or later; `then` runs only when stored. */
function whenStored(answer: ApplyAnswer, then: () => void): void {
  if (answer === true) then();
  else if (answer !== false) void answer.then((ok) => ok && then(), () => undefined);
}

export class EditorController {
  private state: PanelState;
  private listeners = new Set<() => void>();
  private memo: { state: PanelState; props: EditorPanelProps; derived: Derived } | undefined;
  private record: { state: PanelState; props: EditorPanelProps; derived: Derived; editor: SceneEditor } | undefined;
  /** Acts at the walk-through crosshair (the canvas place event); set by the view. */
  firstPersonPlace: (() => void) | undefined;

  constructor(private props: EditorPanelProps) {
    const prefs = props.preferences ?? {};
    const stored = isMode(prefs.mode) ? prefs.mode : undefined;
    this.state = {
      step: stepOf(prefs.step) ?? DEFAULT_EDITOR_PREFERENCES.step,
      tool: isTool(prefs.tool) ? prefs.tool : DEFAULT_EDITOR_PREFERENCES.tool,
      view: isView(prefs.view) ? prefs.view : DEFAULT_EDITOR_PREFERENCES.view,
      zoom: 1,
      reset: 0,
      expanded: false,
      dragging: false,
      mode: props.startInBuildMode === true || props.plan.placements.length === 0 ? 'add' : (stored ?? 'move'),
      row: firstRowLeft(props),
      addChange: null,
      moveChange: null,
      cancelDrag: 0,
      aimed: false,
    };
  }

  // ---- store ------------------------------------------------------------------------------

  getState = (): PanelState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  get current(): EditorPanelProps {
    return this.props;
  }

  /** The planner's latest properties; follows a build-mode request, a vanished row, a new selection or plan. */
  setProps(next: EditorPanelProps): void {
    const before = this.props;
    this.props = next;
    let state = this.state;
    if (next.startInBuildMode === true && before.startInBuildMode !== true && state.mode !== 'add') state = { ...state, mode: 'add' };
    if (state.row !== null && !next.project.cargo.some((r) => r.id === state.row)) state = { ...state, row: firstRowLeft(next) };
    if (state.moveChange !== null && (state.moveChange.plan !== next.plan || state.moveChange.unit !== next.selected)) {
      state = { ...state, moveChange: null };
    }
    // Called while the panel renders: no listener is told (the render reads the
    // new state itself), and a mode that followed the planner is reported later.
    const modeChanged = state.mode !== this.state.mode;
    this.state = state;
    if (modeChanged) queueMicrotask(() => this.props.onPreferencesChange?.(this.preferences()));
  }

  private set(state: PanelState, reportPreferences = false): void {
    if (state === this.state) return;
    this.state = state;
    if (reportPreferences) this.props.onPreferencesChange?.(this.preferences());
    for (const listener of [...this.listeners]) listener();
  }

  private update(patch: Partial<PanelState>): void {
    const next = { ...this.state, ...patch };
    const prefs = ['step', 'tool', 'view', 'mode'] as const;
    this.set(next, prefs.some((k) => k in patch && patch[k] !== this.state[k]));
  }

  preferences(): EditorPreferenceRecord {
    const { step, tool, view, mode } = this.state;
    return { step, tool, view, mode };
  }

  // ---- derived values ---------------------------------------------------------------------

  derived(): Derived {
    const { state, props } = this;
    const memo = this.memo;
    if (memo !== undefined && memo.state === state && memo.props === props) return memo.derived;
    if (
      memo !== undefined &&
      memo.state === state &&
      memo.props.project === props.project &&
      memo.props.plan === props.plan &&
      memo.props.container === props.container &&
      memo.props.selected === props.selected
    ) {
      this.memo = { state, props, derived: memo.derived };
      return memo.derived;
    }
    const derived = this.compute();
    this.memo = { state, props, derived };
    return derived;
  }

  private compute(): Derived {
    const { state, props } = this;
    const { project, plan, container, manual } = props;
    const inventory = inventoryOf(props);
    const placements = plan.placements.filter((p) => p.container === container);
    const selectedPlacement = props.selected === null ? null : (placements.find((p) => p.unitId === props.selected) ?? null);
    const moving = state.mode === 'move' && selectedPlacement !== null;
    const locked = moving && isPinned(props, selectedPlacement.unitId);

    let change: BoxChange = {};
    if (state.mode === 'add') {
      const add = state.addChange;
      if (add !== null && add.row === state.row && add.vehicle === container) change = add.change;
    } else {
      const move = state.moveChange;
      if (move !== null && move.plan === plan && selectedPlacement !== null && move.unit === selectedPlacement.unitId) change = move.change;
    }

    let preview: ManualEditResult | null = null;
    if (state.mode === 'add' && state.row !== null) preview = manual.placeCargoUnit(project, plan, state.row, container, change);
    else if (moving) preview = manual.moveUnit(project, plan, selectedPlacement.unitId, change);

    const ghost = preview?.placement ?? (moving ? selectedPlacement : null);
    const removal = moving ? manual.removeUnit(project, plan, selectedPlacement.unitId) : null;
    const ghostRow = ghost === null ? null : (project.cargo.find((r) => r.id === ghost.cargoId) ?? null);
    const orientations = ghostRow === null ? [] : allowedOrientations(manual, ghostRow);
    let clearances: UnitClearances | null = null;
    if (ghost !== null) {
      try {
        clearances = manual.unitClearances(project, plan, ghost);
      } catch {
        // A ghost the engine cannot measure (a half-typed number) shows no distances.
        clearances = null;
      }
    }
    const pending = state.mode === 'add' ? hasKeys(change) : preview?.changed === true;
    return {
      inventory,
      placedCount: plan.placements.length,
      totalCount: project.cargo.reduce((sum, r) => sum + r.quantity, 0),
      placements,
      selectedPlacement,
      change,
      preview,
      ghost,
      ghostRow,
      locked,
      removal,
      body: containerAt(project, container),
      clearances,
      orientations,
      orientation: ghost === null ? -1 : orientationIndex(orientations, ghost),
      pending,
    };
  }

  /** Whether a change may be stored now. */
  private mayAct(): boolean {
    const { disabled, canEdit } = this.props;
    return !disabled && (canEdit === undefined || canEdit());
  }

  /** The record the scene is given; the same object while nothing it shows changed. */
  sceneEditor(): SceneEditor {
    const derived = this.derived();
    const { state, props } = this;
    const known = this.record;
    if (known !== undefined && known.state === state && known.derived === derived && known.props.disabled === props.disabled) return known.editor;
    const editor: SceneEditor = {
      enabled: !derived.locked,
      step: state.step,
      draft: derived.ghost,
      valid: derived.preview?.valid === true,
      onDraft: this.draft,
      onDragChange: this.setDragging,
      surfacePlacement: state.mode === 'move' && state.tool === 'surface',
      placing: state.mode === 'add',
      onPlace: props.disabled ? undefined : this.place,
      cancelDrag: state.cancelDrag,
    };
    this.record = { state, props, derived, editor };
    return editor;
  }

  // ---- panel settings ---------------------------------------------------------------------

  setMode = (mode: EditorMode): void => {
    if (mode === this.state.mode) return;
    this.update({ mode, addChange: null, moveChange: null, cancelDrag: this.state.cancelDrag + 1 });
  };

  chooseRow = (row: string): void => {
    this.update({ row, addChange: null });
  };

  /** The unit select of move mode: selects the unit and drops the pending change. */
  chooseUnit = (unitId: string | null): void => {
    const placement = unitId === null ? null : (this.derived().placements.find((p) => p.unitId === unitId) ?? null);
    this.update({ moveChange: null });
    this.props.onSelect(placement);
  };

  setTool = (tool: EditorTool): void => this.update({ tool });
  setStep = (step: GridStep): void => this.update({ step });
  setView = (view: EditorView): void => this.update({ view });
  setDragging = (dragging: boolean): void => this.update({ dragging });
  setAimed = (aimed: boolean): void => this.update({ aimed });
  toggleExpanded = (): void => this.update({ expanded: !this.state.expanded });

  zoomBy = (direction: 1 | -1): void => {
    const zoom = Math.round(Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, this.state.zoom + direction * ZOOM_STEP)) * 10) / 10;
    this.update({ zoom });
  };

  resetCamera = (): void => {
    this.update({
      reset: this.state.reset + 1,
      zoom: 1,
      ...(this.state.view === 'firstPerson' ? {} : { view: 'perspective' as const }),
    });
  };

  // ---- the ghost --------------------------------------------------------------------------

  /** Merges keys into the pending change of the mode (a fresh change for another row, vehicle, plan or unit). */
  draft = (patch: BoxChange | ScenePositionPatch): void => {
    const { state, props } = this;
    if (state.mode === 'add') {
      if (state.row === null) return;
      const add = state.addChange;
      const same = add !== null && add.row === state.row && add.vehicle === props.container;
      this.update({ addChange: { row: state.row, vehicle: props.container, change: { ...(same ? add.change : {}), ...patch } } });
      return;
    }
    const derived = this.derived();
    const unit = derived.selectedPlacement;
    if (unit === null || derived.locked) return;
    const move = state.moveChange;
    const same = move !== null && move.plan === props.plan && move.unit === unit.unitId;
    this.update({ moveChange: { plan: props.plan, unit: unit.unitId, change: { ...(same ? move.change : {}), ...patch } } });
  };

  nudge = (axis: Axis, direction: 1 | -1): void => {
    const { ghost, locked } = this.derived();
    if (ghost === null || locked) return;
    this.draft({ [axis]: Math.round((ghost[axis] + direction * this.state.step) * 1000) / 1000 });
  };

  toFloor = (): void => {
    const { ghost, locked } = this.derived();
    if (ghost !== null && !locked) this.draft({ z: 0 });
  };

  turn = (): void => {
    const { ghost, locked, orientations, orientation } = this.derived();
    if (ghost === null || locked || orientations.length === 0) return;
    this.draft(orientationChange(orientations[(orientation + 1) % orientations.length]!));
  };

  chooseOrientation = (index: number): void => {
    const { ghost, locked, orientations } = this.derived();
    const chosen = orientations[index];
    if (ghost !== null && !locked && chosen !== undefined) this.draft(orientationChange(chosen));
  };

  // ---- acting -----------------------------------------------------------------------------

  place = (patch: Partial<ScenePositionPatch> = {}): void => {
    const { state, props } = this;
    if (state.mode !== 'add' || state.row === null || !this.mayAct()) return;
    const change = { ...this.derived().change, ...patch };
    this.update({ addChange: { row: state.row, vehicle: props.container, change } });
    const result = props.manual.placeCargoUnit(props.project, props.plan, state.row, props.container, change);
    if (result.valid && result.result !== null) props.onApply(result.result, result.placement?.unitId ?? null, ADDED_REASON);
  };

  apply = (): void => {
    if (this.state.mode === 'add') {
      this.place();
      return;
    }
    const { selectedPlacement, locked, change } = this.derived();
    if (selectedPlacement === null || locked || !this.mayAct()) return;
    const { props } = this;
    const result = props.manual.moveUnit(props.project, props.plan, selectedPlacement.unitId, change);
    if (!result.valid || !result.changed || result.result === null) return;
    whenStored(props.onApply(result.result, selectedPlacement.unitId), () => this.dropMove());
  };

  remove = (): void => {
    const { selectedPlacement, locked } = this.derived();
    if (this.state.mode !== 'move' || selectedPlacement === null || locked || !this.mayAct()) return;
    const { props } = this;
    const result = props.manual.removeUnit(props.project, props.plan, selectedPlacement.unitId);
    if (!result.valid || result.result === null) return;
    whenStored(props.onApply(result.result, null, REMOVED_REASON), () => this.dropMove());
  };

  private dropMove(): void {
    if (this.state.moveChange !== null) this.update({ moveChange: null });
  }

  resetPreview = (): void => {
    this.update({ addChange: null, moveChange: null, cancelDrag: this.state.cancelDrag + 1 });
  };

  pin = (): void => {
    const { selectedPlacement } = this.derived();
    if (selectedPlacement === null || this.props.disabled) return;
    this.dropMove();
    this.props.onPin(selectedPlacement);
  };

  startEmpty = (): void => {
    if (this.props.disabled || this.props.plan.placements.length === 0) return;
    this.update({ addChange: null, moveChange: null, cancelDrag: this.state.cancelDrag + 1, mode: 'add' });
    this.props.onStartEmpty();
  };

  undo = (): void => {
    if (!this.props.disabled && this.props.canUndo) this.props.onUndo();
  };

  redo = (): void => {
    if (!this.props.disabled && this.props.canRedo) this.props.onRedo();
  };

  // ---- keys -------------------------------------------------------------------------------

  /** Handles a key press on the window; true when handled (its default action is then cancelled). */
  key(event: EditorKey): boolean {
    if (event.inField || event.ctrlKey || event.metaKey || event.altKey) return false;
    const walking = this.state.view === 'firstPerson';
    const nudges: Record<string, [Axis, 1 | -1]> = {
      ArrowLeft: ['x', -1],
      ArrowRight: ['x', 1],
      ArrowUp: ['y', -1],
      ArrowDown: ['y', 1],
      PageUp: ['z', 1],
      PageDown: ['z', -1],
    };
    const nudge = nudges[event.key];
    if (nudge !== undefined) {
      if (walking) return false;
      this.nudge(...nudge);
      return true;
    }
    switch (event.key) {
      case 'r':
      case 'R':
        this.turn();
        return true;
      case 'Escape':
        if (walking) {
          if (event.pointerLocked) return false;
          this.setView('perspective');
        } else if (this.derived().pending) this.resetPreview();
        else this.props.onClose();
        return true;
      case 'Enter':
        if (event.onButton) return false;
        if (walking && this.state.mode === 'add') {
          if (this.state.aimed) this.firstPersonPlace?.();
        } else this.apply();
        return true;
      case 'Delete':
        if (this.state.mode !== 'move') return false;
        this.remove();
        return true;
      default:
        return false;
    }
  }
}
