// What the export controls need from the root, in one place for the heading's
// menu, the simple result's buttons and the document settings dialog.
import { createContext, useContext } from 'react';
import type { ExportPorts } from '../pages';
import type { PdfExportPorts } from './actions';

export interface PlannerExportPorts extends PdfExportPorts {
  /** The project and cargo downloads. */
  readonly files: ExportPorts;
  /** Edit controls are disabled (an update is applied or the session cannot edit yet). */
  readonly blocked: boolean;
  /** A share dialog is registered for the share entry. */
  readonly shareDialog: boolean;
}

const ExportsContext = createContext<PlannerExportPorts | null>(null);

export const ExportsProvider = ExportsContext.Provider;

export function useExportPorts(): PlannerExportPorts {
  const ports = useContext(ExportsContext);
  if (ports === null) throw new Error('The export controls need the app.');
  return ports;
}
