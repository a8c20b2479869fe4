// The project settings the dialog edits, and their save: the unit system is
// shown, not planned with, so changing it alone keeps the plan and writes no
// history; any other change is a project patch, which drops the plan.
import type { Project } from '../../engine';
import { activeProjectOf, applyProjectPatch, commitWorkspace, type WritePorts } from '../state';
import { nowText } from '../state';
import { PAGE_MESSAGES } from './messages';

/** The fields the settings dialog edits. */
export const SETTINGS_FIELDS = [
  'name',
  'unitSystem',
  'reference',
  'origin',
  'destination',
  'strategy',
  'distribution',
  'floorFirst',
  'balanceCenter',
  'loadingMode',
  'clearances',
  'handlingLift',
  'stabilityAcceleration',
] as const;

export type SettingsField = (typeof SETTINGS_FIELDS)[number];
export type ProjectSettings = { -readonly [K in SettingsField]?: Project[K] };
/** Changed settings; a field present as undefined is removed from the project. */
export type SettingsChanges = { readonly [K in SettingsField]?: Project[K] | undefined };

/** The settings of a project as the dialog opens with them. */
export function projectSettings(project: Project): ProjectSettings {
  const out: ProjectSettings = {};
  for (const field of SETTINGS_FIELDS) if (project[field] !== undefined) (out as Record<string, unknown>)[field] = project[field];
  return out;
}

const jsonText = (value: unknown): string => (value === undefined ? '' : JSON.stringify(value));

/** The fields whose JSON text differs from what the dialog opened with; a removed field is present as undefined. */
export function settingsChanges(opened: ProjectSettings, edited: ProjectSettings): SettingsChanges {
  const changes: Record<string, unknown> = {};
  for (const field of SETTINGS_FIELDS) if (jsonText(opened[field]) !== jsonText(edited[field])) changes[field] = edited[field];
  return changes as SettingsChanges;
}

/** The project with `changes` applied; a field changed to undefined is removed. */
export function withSettings(project: Project, changes: SettingsChanges & { readonly updatedAt?: string }): Project {
  const next: Record<string, unknown> = { ...project, ...changes };
  for (const [field, value] of Object.entries(changes)) if (value === undefined) delete next[field];
  return next as unknown as Project;
}

/**
 * Stores the changed settings of the active project; answers whether the
 * dialog may close. Refused while the edit gate is closed.
 */
export async function saveProjectSettings(ports: WritePorts, changes: SettingsChanges): Promise<boolean> {
  const { store } = ports;
  const state = store.getState();
  if (!state.canEdit()) return false;
  const fields = Object.keys(changes);
  if (fields.length > 0) {
    let written: boolean;
    if (fields.length === 1 && fields[0] === 'unitSystem') {
      const { workspace } = state;
      const active = activeProjectOf(workspace);
      const project = withSettings(active, { unitSystem: changes.unitSystem, updatedAt: nowText(ports) });
      written = await commitWorkspace(store, { ...workspace, projects: workspace.projects.map((p) => (p === active ? project : p)) }, ports.savedAt);
    } else {
      // Fields present as undefined leave no member in any stored or checked text.
      written = await applyProjectPatch(ports, changes as Partial<Project>);
    }
    if (!written) return false;
  }
  store.getState().notify(PAGE_MESSAGES.projectUpdated, 'success');
  return true;
}
