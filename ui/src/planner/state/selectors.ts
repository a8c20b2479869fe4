// The values the planner derives from its state. Each is memoised on the
// identity of what it reads, so a render that changed nothing it depends on
// gets the same object back (selectors compare with Object.is).
import { projectCapacity, unitVolume, type CargoItem, type Placement, type Plan, type PlanningEngine, type Project } from '../../engine';
import { currentLocale, type Locale } from '../../i18n';
import type { Preferences, Workspace } from '../../workspace';
import type { PlannerData } from './store';

export interface CargoTotals {
  readonly units: number;
  /** m³ */
  readonly volume: number;
  readonly unitsWithoutWeight: number;
  readonly rowsWithoutWeight: number;
}

/** The project whose id is `activeId`, else the first one. */
export function activeProjectOf(workspace: Workspace): Project {
  const projects = workspace.projects;
  return projects.find((project) => project.id === workspace.activeId) ?? (projects[0] as Project);
}

export function storedPlanOf(workspace: Workspace): Plan | undefined {
  return workspace.plans[activeProjectOf(workspace).id];
}

const totalsMemo = new WeakMap<readonly CargoItem[], CargoTotals>();

export function cargoTotals(cargo: readonly CargoItem[]): CargoTotals {
  let totals = totalsMemo.get(cargo);
  if (!totals) {
    let units = 0;
    let volume = 0;
    let unitsWithoutWeight = 0;
    let rowsWithoutWeight = 0;
    for (const row of cargo) {
      units += row.quantity;
      volume += unitVolume(row) * row.quantity;
      if (row.weight === null) {
        unitsWithoutWeight += row.quantity;
        rowsWithoutWeight += 1;
      }
    }
    totals = { units, volume, unitsWithoutWeight, rowsWithoutWeight };
    totalsMemo.set(cargo, totals);
  }
  return totals;
}

const byVehicle = new WeakMap<Plan, Map<number, readonly Placement[]>>();
const NO_PLACEMENTS: readonly Placement[] = Object.freeze([]);

/** The plan's placements in vehicle `index`; the same array for the same plan and index. */
export function vehiclePlacements(plan: Plan | undefined, index: number): readonly Placement[] {
  if (!plan) return NO_PLACEMENTS;
  let vehicles = byVehicle.get(plan);
  if (!vehicles) {
    vehicles = new Map();
    for (const placement of plan.placements) {
      const list = vehicles.get(placement.container) as Placement[] | undefined;
      if (list) list.push(placement);
      else vehicles.set(placement.container, [placement]);
    }
    byVehicle.set(plan, vehicles);
  }
  return vehicles.get(index) ?? NO_PLACEMENTS;
}

/** Placed volume over the inner volume of all vehicles, in %; 0 without a plan. */
export function volumeFill(project: Project, plan: Plan | undefined): number {
  if (!plan) return 0;
  const capacity = projectCapacity(project);
  if (capacity <= 0) return 0;
  const rows = new Map(project.cargo.map((row) => [row.id, row]));
  let placed = 0;
  for (const placement of plan.placements) {
    const row = rows.get(placement.cargoId);
    if (row) placed += unitVolume(row);
  }
  return (placed / capacity) * 100;
}

/** Rows whose shape passes the filter and whose name holds the search text, both lower-cased. */
export function visibleCargoRows(cargo: readonly CargoItem[], search: string, filter: PlannerData['shapeFilter']): readonly CargoItem[] {
  const needle = search.toLowerCase();
  if (needle === '' && filter === 'all') return cargo;
  return cargo.filter((row) => (filter === 'all' || row.shape === filter) && row.name.toLowerCase().includes(needle));
}

function sameEditor(a: Preferences['editor'], b: Preferences['editor']): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return a.step === b.step && a.view === b.view && a.tool === b.tool && a.mode === b.mode;
}

function samePreferences(a: Preferences, b: Preferences): boolean {
  return (
    a.language === b.language &&
    a.view === b.view &&
    a.mode === b.mode &&
    a.labels === b.labels &&
    a.measure === b.measure &&
    a.editorOpen === b.editorOpen &&
    a.editorBuild === b.editorBuild &&
    a.page === b.page &&
    a.tab === b.tab &&
    a.bin === b.bin &&
    a.plannerExperience === b.plannerExperience &&
    sameEditor(a.editor, b.editor)
  );
}

function storedPage(page: PlannerData['page']): NonNullable<Preferences['page']> {
  return page === 'team' || page === 'linkport' ? 'planner' : page;
}

export interface PlannerSelectors {
  activeProject(state: PlannerData): Project;
  storedPlan(state: PlannerData): Plan | undefined;
  /** The stored plan when it is current for the active project, else none. */
  currentPlan(state: PlannerData): Plan | undefined;
  shownPlacements(state: PlannerData): readonly Placement[];
  totals(state: PlannerData): CargoTotals;
  volumeFill(state: PlannerData): number;
  validationMessages(state: PlannerData): readonly string[];
  visibleCargo(state: PlannerData): readonly CargoItem[];
  /** The record the session stores with every snapshot; equal values give the same object. */
  preferences(state: PlannerData, language: Locale): Preferences;
}

/** Selectors bound to one engine, whose checks they memoise on. */
export function createPlannerSelectors(engine: Pick<PlanningEngine, 'isCurrentPlan' | 'validateProject'>): PlannerSelectors {
  let currentKey: { project: Project; plan: Plan | undefined } | null = null;
  let current: Plan | undefined;
  let fillKey: { project: Project; plan: Plan | undefined } | null = null;
  let fill = 0;
  let messagesKey: { project: Project; locale: Locale } | null = null;
  let messages: readonly string[] = [];
  let visibleKey: { cargo: readonly CargoItem[]; search: string; filter: string } | null = null;
  let visible: readonly CargoItem[] = [];
  let lastPreferences: Preferences | null = null;

  const selectors: PlannerSelectors = {
    activeProject: (state) => activeProjectOf(state.workspace),
    storedPlan: (state) => storedPlanOf(state.workspace),
    currentPlan(state) {
      const project = activeProjectOf(state.workspace);
      const plan = state.workspace.plans[project.id];
      if (currentKey?.project !== project || currentKey.plan !== plan) {
        currentKey = { project, plan };
        current = engine.isCurrentPlan(project, plan) ? plan : undefined;
      }
      return current;
    },
    shownPlacements: (state) => vehiclePlacements(selectors.currentPlan(state), state.containerIndex),
    totals: (state) => cargoTotals(activeProjectOf(state.workspace).cargo),
    volumeFill(state) {
      const project = activeProjectOf(state.workspace);
      const plan = selectors.currentPlan(state);
      if (fillKey?.project !== project || fillKey.plan !== plan) {
        fillKey = { project, plan };
        fill = volumeFill(project, plan);
      }
      return fill;
    },
    validationMessages(state) {
      const project = activeProjectOf(state.workspace);
      // The engine renders its messages in the language of the moment.
      const locale = currentLocale();
      if (messagesKey?.project !== project || messagesKey.locale !== locale) {
        messagesKey = { project, locale };
        messages = engine.validateProject(project);
      }
      return messages;
    },
    visibleCargo(state) {
      const cargo = activeProjectOf(state.workspace).cargo;
      const { cargoSearch: search, shapeFilter: filter } = state;
      if (visibleKey?.cargo !== cargo || visibleKey.search !== search || visibleKey.filter !== filter) {
        visibleKey = { cargo, search, filter };
        visible = visibleCargoRows(cargo, search, filter);
      }
      return visible;
    },
    preferences(state, language) {
      const next: Preferences = {
        language,
        view: state.view,
        mode: state.mode,
        labels: state.labels,
        measure: state.measure,
        editorOpen: state.editor.open,
        editorBuild: state.editor.build,
        editor: state.editor.preferences,
        page: storedPage(state.page),
        tab: state.tab,
        bin: state.containerIndex,
        ...(state.plannerExperience ? { plannerExperience: state.plannerExperience } : {}),
      };
      if (lastPreferences && samePreferences(lastPreferences, next)) return lastPreferences;
      lastPreferences = next;
      return next;
    },
  };
  return selectors;
}
