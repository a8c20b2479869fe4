// The pages besides the planner that this folder holds, by name.
import type { Page } from '../state';
import { CatalogPage } from './CatalogPage';
import { HelpPage } from './HelpPage';
import { ProjectsPage } from './ProjectsPage';
import type { PagePorts } from './ports';
import './pages.css';

export type OwnPage = Extract<Page, 'projects' | 'catalog' | 'help'>;

export const isOwnPage = (page: Page): page is OwnPage => page === 'projects' || page === 'catalog' || page === 'help';

export function PlannerPages({ page, ports }: { page: OwnPage; ports: PagePorts }) {
  if (page === 'projects') return <ProjectsPage ports={ports} />;
  if (page === 'catalog') return <CatalogPage ports={ports} />;
  return <HelpPage ports={ports} />;
}
