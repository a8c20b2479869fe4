// Property types of the 3D plan scene. Other parts of the interface (the editor
// panel, direct manipulation, the walk-through) program against these: members
// are only ever added, never changed or removed.
import type { ReactNode } from 'react';
import type { Object3D, Intersection } from 'three';
import type { CargoItem, Equipment, Placement } from '../engine';
import type { UnitSystem } from '../units';

/** The scene's camera views; "firstPerson" is the walk-through. */
export type SceneView = 'perspective' | 'top' | 'side' | 'door' | 'firstPerson';

/** A position change of the ghost, in body centimetres; size and turn never change here. */
export interface ScenePositionPatch {
  readonly x: number;
  readonly y: number;
  readonly z: number;
}

/** Given by the editor panel; editing is on when present and `enabled`. */
export interface SceneEditor {
  readonly enabled: boolean;
  /** Grid step in cm; not finite or not above 0 means 10. */
  readonly step: number;
  /** The ghost's placement, or null when nothing is being edited. */
  readonly draft: Placement | null;
  /** Whether the ghost's position passes the checks. */
  readonly valid: boolean;
  /** A new position of the ghost. */
  readonly onDraft: (patch: ScenePositionPatch) => void;
  /** A drag of the ghost started (true) or ended (false). */
  readonly onDragChange: (dragging: boolean) => void;
  /** The surface tool is active. */
  readonly surfacePlacement: boolean;
  /** The panel is in add mode. */
  readonly placing: boolean;
  /** Place the next unit at a position; absent while placing is not possible. */
  readonly onPlace?: ((patch: ScenePositionPatch) => void) | undefined;
  /** A counter; every change cancels a drag in progress. */
  readonly cancelDrag: number;
}

export interface SceneProps {
  readonly equipment: Equipment;
  readonly cargo: readonly CargoItem[];
  /** The placements of the one vehicle to draw (possibly cut at a playback step). */
  readonly placements: readonly Placement[];
  /** Unit id of the selected unit, or null. */
  readonly selected: string | null;
  /** Id of the selected cargo row, or null. */
  readonly selectedCargo: string | null;
  readonly onSelect: (placement: Placement | null) => void;
  readonly view: SceneView;
  /** Show unit labels. */
  readonly labels: boolean;
  /** Show the body's dimensions (and the ghost's distances while editing). */
  readonly measure: boolean;
  /** A counter; every change puts the camera back to the view's preset. */
  readonly reset: number;
  /** Factor on top of the fitted zoom; 1 is fitted. */
  readonly zoom: number;
  /** Absent means the interface's current unit system. */
  readonly unitSystem?: UnitSystem | undefined;
  /** False hides the unit list overlay beside a read-only scene. */
  readonly unitSelector?: boolean | undefined;
  /** Absent for a read-only scene. */
  readonly editor?: SceneEditor | undefined;
  /** The walk-through crosshair gained (true) or lost (false) a target. */
  readonly onAimChange?: ((aimed: boolean) => void) | undefined;
  /**
   * Mounted inside the canvas while the view is "firstPerson", in place of the
   * scene's own orthographic camera and orbit controls. The walk-through camera
   * goes here: it makes its own camera the default one and reads the scene
   * through `useSceneStage()`.
   */
  readonly firstPerson?: ReactNode;
  /**
   * Mounted inside the canvas in every view, after the units (direct
   * manipulation: ghost, drag, distances). Reads the scene through `useSceneStage()`.
   */
  readonly canvasChildren?: ReactNode;
  /**
   * Shown over the canvas inside the element of class `scene-stage` (e.g. the
   * walk-through's on-screen controls, which look for the canvas there).
   */
  readonly overlay?: ReactNode;
}

/** What a pointer ray hit, mapped back to the plan. */
export type ScenePick =
  | { readonly kind: 'unit'; readonly placement: Placement; readonly intersection: Intersection }
  | { readonly kind: 'floor'; readonly intersection: Intersection };

/** A pointer event on the canvas as the scene sees it, before its own selection handling. */
export interface ScenePointerEvent {
  readonly type: 'down' | 'move' | 'up' | 'click' | 'cancel';
  /** The nearest pickable hit, or null when the ray hit nothing pickable. */
  readonly pick: ScenePick | null;
  readonly native: PointerEvent | MouseEvent;
  /** Pixels moved since the press (0 for "down"). */
  readonly moved: number;
}

/**
 * Returns true when it consumed the event: the scene then neither selects nor
 * clears the selection for it (and for "down", the camera does not turn).
 */
export type ScenePointerHandler = (event: ScenePointerEvent) => boolean;

/** Body size in scene metres. */
export interface SceneBody {
  readonly length: number;
  readonly width: number;
  readonly height: number;
}

/** The running scene, for components mounted inside the canvas. */
export interface SceneStage {
  readonly props: SceneProps;
  readonly body: SceneBody;
  /** Editing is on (editor present and enabled). */
  readonly editing: boolean;
  /** Every pickable object (floor and unit meshes, batched ones included). */
  readonly pickables: () => readonly Object3D[];
  /** Maps a ray hit (an instance id for batched units) back to a placement or the floor. */
  readonly resolve: (intersection: Intersection) => ScenePick | null;
  /** Switches the orbit controls on or off (off while a unit is dragged). */
  readonly setControlsEnabled: (enabled: boolean) => void;
  /** Adds a pointer handler that runs before the scene's own; returns its removal. */
  readonly addPointerHandler: (handler: ScenePointerHandler) => () => void;
  /** Requests a frame (frames are drawn on demand only). */
  readonly invalidate: () => void;
}
