// The places of the planner page that the features owning them fill: the
// page keeps their places and order in both experiences.
import type { ReactNode } from 'react';
import type { Tab } from '../state';
import type { ToolbarButtons } from './Toolbar';

export interface PlannerPageSlots {
  /** The calculate button (the heading in full mode, below the cargo card in simple mode). */
  readonly calculate?: ReactNode;
  /** Beside the calculate button. */
  readonly headingActions?: ReactNode;
  /** The place of the export control in the heading. */
  readonly exportControl?: ReactNode;
  /** The toolbar's named buttons; each feature lays in its own. */
  readonly toolbarButtons?: ToolbarButtons;
  /** Further toolbar content, after the named buttons. */
  readonly toolbar?: ReactNode;
  readonly tabs?: Partial<Record<Tab, ReactNode>>;
  /** Marks shown in a tab's button after its label (the checks tab's warning dot). */
  readonly tabMarks?: Partial<Record<Tab, ReactNode>>;
  readonly visualization?: ReactNode;
  /** Under the grid, full mode. */
  readonly selectionBar?: ReactNode;
  /** The centre-of-gravity note, after the planning note. */
  readonly gravityNote?: ReactNode;
  /** The export buttons of the simple result. */
  readonly simpleExports?: ReactNode;
}
