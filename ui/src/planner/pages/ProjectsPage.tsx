// My Projects: every project of the workspace as a card, newest first, with
// open, duplicate and download; a tile and a button for a new project; the
// project file import.
import { Copy, Download, FolderOpen, Plus, Upload } from 'lucide-react';
import { useRef, type ChangeEvent } from 'react';
import type { Project } from '../../engine';
import { msg, translate, useLocale, type Locale } from '../../i18n';
import { uiCapabilities } from '../../shell';
import { switchProject } from '../state';
import { usePlanner } from '../context';
import { addNewProject, duplicateProject, exportProjectJson, importProjectJson } from './actions';
import { PageHeading } from './PageHeading';
import type { PagePorts } from './ports';

/** Newest `updatedAt` first (ISO text compared as text); equal times keep the workspace order. */
export function projectsNewestFirst(projects: readonly Project[]): Project[] {
  return [...projects].sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
}

/** Day, long month name, hour and minute in the interface locale; the text itself when it is no time. */
export function modifiedText(updatedAt: string, locale: Locale): string {
  const time = new Date(updatedAt);
  if (Number.isNaN(time.getTime())) return updatedAt;
  return new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'long', hour: '2-digit', minute: '2-digit' }).format(time);
}

const units = (project: Project): number => project.cargo.reduce((sum, row) => sum + row.quantity, 0);

function ProjectCard({ project, active, ports, locale }: { project: Project; active: boolean; ports: PagePorts; locale: Locale }) {
  const open = () => {
    const { store } = ports.write;
    if (store.getState().workspace.activeId === project.id) store.getState().showPage('planner');
    else void switchProject(ports.write, project.id);
  };
  return (
    <li className="pages-card projects-card" data-testid="project-card" data-project={project.id} aria-current={active ? 'true' : undefined}>
      <span className={active ? 'pages-pill pages-pill--active' : 'pages-pill'}>{translate(active ? msg('Открыт') : msg('Проект'))}</span>
      <h3 className="projects-card__name">{project.name}</h3>
      <p className="projects-card__reference">{project.reference === '' ? translate('Без номера') : project.reference}</p>
      <p className="projects-card__facts">
        <span>{translate('{p0} мест', { p0: units(project) })}</span>
        <span>{`${project.equipment.count} × ${project.equipment.name}`}</span>
      </p>
      <p className="projects-card__modified">{translate('Изменён {p0}', { p0: modifiedText(project.updatedAt, locale) })}</p>
      <div className="projects-card__actions">
        <button type="button" className="planner-button planner-button--primary" disabled={ports.blocked} onClick={open}>
          <FolderOpen size={14} aria-hidden="true" />
          {translate('Открыть план')}
        </button>
        <button
          type="button"
          className="planner-icon-button"
          aria-label={translate('Дублировать проект {p0}', { p0: project.name })}
          title={translate('Дублировать проект')}
          disabled={ports.blocked}
          onClick={() => void duplicateProject(ports.write, project.id)}
        >
          <Copy size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="planner-icon-button"
          aria-label={translate('Скачать проект {p0}', { p0: project.name })}
          title={translate('Скачать JSON')}
          onClick={() => void exportProjectJson(ports.exports, project.id)}
        >
          <Download size={16} aria-hidden="true" />
        </button>
      </div>
    </li>
  );
}

export const PROJECTS_NOTE = {
  desktop: msg('Проекты хранятся в рабочей области на этом компьютере. Чтобы перенести их на другое устройство или сделать резервную копию, сохраните файл рабочей области.'),
  browser: msg('Проекты хранятся только в этом браузере. Для переноса на другое устройство или резервной копии используйте JSON.'),
} as const;

export function ProjectsPage({ ports }: { ports: PagePorts }) {
  const locale = useLocale();
  const projects = usePlanner((state) => state.workspace.projects);
  const activeId = usePlanner((state) => state.workspace.activeId);
  const input = useRef<HTMLInputElement>(null);
  const nativeFiles = ports.shell !== null && uiCapabilities(ports.shell.capabilities).nativeFileDialogs;
  const shownActive = projects.some((project) => project.id === activeId) ? activeId : projects[0]?.id;
  const newProject = () => void addNewProject(ports.write);
  const chosen = async (event: ChangeEvent<HTMLInputElement>) => {
    const field = event.currentTarget;
    const file = field.files?.[0];
    try {
      if (file) await importProjectJson(ports.write, file);
    } finally {
      // Cleared, so that choosing the same file again is a change too.
      field.value = '';
    }
  };
  return (
    <section className="planner-page pages-page" data-page="projects" data-testid="projects-page">
      <PageHeading
        eyebrow={msg('ВАША РАБОТА В ОДНОМ МЕСТЕ')}
        title={msg('Мои проекты')}
        description={nativeFiles ? msg('Планы загрузки, сохранённые в этой рабочей области.') : msg('Сохранённые планы загрузки в этом браузере.')}
        actions={
          <>
            <button type="button" className="planner-button" disabled={ports.blocked} onClick={() => input.current?.click()}>
              <Upload size={14} aria-hidden="true" />
              {translate('Импорт JSON')}
            </button>
            <button type="button" className="planner-button planner-button--primary" disabled={ports.blocked} onClick={newProject}>
              <Plus size={14} aria-hidden="true" />
              {translate('Новый проект')}
            </button>
          </>
        }
      />
      <input
        ref={input}
        type="file"
        accept=".json"
        hidden
        data-testid="project-import-input"
        aria-label={translate('Импорт JSON')}
        disabled={ports.blocked}
        onChange={(event) => void chosen(event)}
      />
      <ul className="pages-grid">
        {projectsNewestFirst(projects).map((project) => (
          <ProjectCard key={project.id} project={project} active={project.id === shownActive} ports={ports} locale={locale} />
        ))}
        <li className="pages-card pages-card--tile">
          <button type="button" className="pages-tile" disabled={ports.blocked} onClick={newProject}>
            <Plus size={20} aria-hidden="true" />
            <strong>{translate('Новая загрузка')}</strong>
            <small>{translate('Контейнер, прицеп или свой транспорт')}</small>
          </button>
        </li>
      </ul>
      <p className="pages-note">{translate(nativeFiles ? PROJECTS_NOTE.desktop : PROJECTS_NOTE.browser)}</p>
    </section>
  );
}
