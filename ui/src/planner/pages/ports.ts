// What the root hands the projects, catalogue and help pages.
import type { ShellPorts } from '../../shell';
import type { Project } from '../../engine';
import type { WritePorts } from '../state';
import type { ExportPorts } from './actions';

export interface PagePorts {
  readonly write: WritePorts;
  readonly exports: ExportPorts;
  /** Edit controls are disabled (an update is applied or the session cannot edit yet). */
  readonly blocked: boolean;
  readonly shell: ShellPorts | null;
  /** Starts a calculation of the project (the planning runs). */
  readonly calculateLayout: (project: Project) => boolean;
}
