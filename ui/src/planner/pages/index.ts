// The projects, catalogue and help pages, and the project and cargo downloads
// that the export menu and the storage warning share with them.
export { PlannerPages, isOwnPage, type OwnPage } from './Pages';
export { ProjectsPage } from './ProjectsPage';
export { CatalogPage } from './CatalogPage';
export { HelpPage } from './HelpPage';
export { PageHeading, type PageHeadingProps } from './PageHeading';
export {
  addCatalogItemToProject,
  addLegacyExample,
  addNewProject,
  catalogKey,
  deleteCatalogItem,
  duplicateProject,
  exportCargoCsv,
  exportProjectJson,
  fillCatalogFromProject,
  importProjectJson,
  requestTransport,
  saveProjectCargo,
  type ExportPorts,
} from './actions';
export type { PagePorts } from './ports';
export { PAGE_MESSAGES, PROJECT_COPY_SUFFIX } from './messages';
