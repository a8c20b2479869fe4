// The application shell around the pages: sidebar, top bar, the banners of
// the main area, then the page.
import { CircleHelp, FolderOpen, Menu, Package, Plus, Boxes, X, LayoutGrid, TriangleAlert } from 'lucide-react';
import { memo, useMemo, type ReactNode } from 'react';
import { type ShellPorts, ShellAbout, useCredentialStatus } from '../shell';
import { CloudControls, type CloudRootPorts, type CloudWorkspacePorts } from '../cloud';
import { LanguageSwitcher, msg, translate, useLocale } from '../i18n';
import { TeamEntryButton } from '../team-server';
import { RecoveryNotice, WorkspaceFilePanel, type WorkspaceSession } from '../workspace';
import { type Page, usePlanner, usePlannerContext, useExperience } from '../planner';
import { SaveState } from './SaveState';

export const PAGE_TITLES: Record<Page, string> = {
  planner: msg('Планировщик'),
  projects: msg('Мои проекты'),
  catalog: msg('Каталог грузов'),
  help: msg('Как работать'),
  team: msg('Собственный сервер команды'),
  linkport: msg('Linkport · перевозки'),
};

export interface LayoutProps {
  readonly shell: ShellPorts | null;
  readonly session: WorkspaceSession;
  readonly showPage: (page: Page) => void;
  readonly addProject: () => void;
  readonly switchProject: (id: string) => void;
  /** The storage warning's "Download copy": the active project's file. */
  readonly onDownloadCopy?: () => void;
  /** The close guard's question before a file replaces the workspace; absent without the host's close. */
  readonly confirmOpen?: (() => Promise<boolean>) | undefined;
  /** The workspace the cloud copy and sync work on. */
  readonly cloudWorkspace?: CloudWorkspacePorts;
  readonly children: ReactNode;
}

function NavButton({ page, current, onShow, icon, count }: { page: Page; current: Page; onShow: (page: Page) => void; icon: ReactNode; count?: number }) {
  return (
    <button
      type="button"
      className="planner-nav__item"
      aria-current={current === page ? 'page' : undefined}
      data-page={page}
      onClick={() => onShow(page)}
    >
      {icon}
      <span className="planner-nav__label">{translate(PAGE_TITLES[page])}</span>
      {count ? <span className="planner-nav__count">{count}</span> : null}
    </button>
  );
}

function RecentProjects({ onAdd, onSwitch }: { onAdd: () => void; onSwitch: (id: string) => void }) {
  const projects = usePlanner((state) => state.workspace.projects);
  const activeId = usePlanner((state) => state.workspace.activeId);
  const blocked = usePlanner((state) => state.updateApplying);
  const recent = [...projects].sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0)).slice(0, 4);
  return (
    <section className="planner-recent" aria-labelledby="planner-recent-title">
      <header className="planner-recent__header">
        <h2 id="planner-recent-title" className="planner-sidebar__heading">
          {translate('НЕДАВНИЕ ПРОЕКТЫ')}
        </h2>
        <button type="button" className="planner-icon-button planner-icon-button--nav" aria-label={translate('Новый проект')} disabled={blocked} onClick={onAdd}>
          <Plus size={14} aria-hidden="true" />
        </button>
      </header>
      <ul className="planner-recent__list">
        {recent.map((project) => (
          <li key={project.id}>
            <button
              type="button"
              className="planner-recent__item"
              aria-current={project.id === activeId ? 'true' : undefined}
              onClick={() => onSwitch(project.id)}
            >
              {project.name}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

/** Rendered again only for what it is given or reads itself, the language included (its texts). */
export const Layout = memo(function Layout({ shell, session, showPage, addProject, switchProject, onDownloadCopy, confirmOpen, cloudWorkspace, children }: LayoutProps) {
  useLocale();
  const { store } = usePlannerContext();
  const page = usePlanner((state) => state.page);
  const sidebarOpen = usePlanner((state) => state.mobileSidebarOpen);
  const projectCount = usePlanner((state) => state.workspace.projects.length);
  const catalogCount = usePlanner((state) => state.workspace.catalog.length);
  const full = useExperience().experience !== 'simple';
  const storageError = usePlanner((state) => state.storageError);
  const updating = usePlanner((state) => state.updateApplying);
  const setSidebar = (open: boolean) => store.getState().patch({ mobileSidebarOpen: open });
  const platform = shell?.runtime.platform;
  const credential = useCredentialStatus(shell?.ai);
  const settingsKey = usePlanner((state) => state.personalAISettings.apiKey !== '');
  const keyConfigured = credential ? credential.configured : settingsKey;
  const cloudRoot = useMemo<CloudRootPorts>(
    () => ({ setOrgContext: (context) => store.getState().setCloudOrg(context), openTeam: () => store.getState().openModal({ type: 'cloudTeam' }), openShare: () => store.getState().openModal({ type: 'share' }) }),
    [store],
  );
  // The account button closes the row (inside CloudControls); these stand between it and the Cloud button.
  const controls = (
    <>
      <WorkspaceFilePanel
        session={session}
        projectCount={projectCount}
        catalogCount={catalogCount}
        keyConfigured={keyConfigured}
        platform={platform ?? 'web'}
        confirmOpen={confirmOpen}
      />
      {shell ? <ShellAbout shell={shell} /> : null}
      <LanguageSwitcher started={session.ready} />
      <SaveState session={session} />
      <button type="button" className="planner-icon-button" aria-label={translate('Справка')} title={translate('Справка')} onClick={() => showPage('help')}>
        <CircleHelp size={18} aria-hidden="true" />
      </button>
    </>
  );
  return (
    <div
      className="app-shell planner-shell"
      data-testid="app-shell"
      data-platform={platform}
      data-sidebar={sidebarOpen ? 'open' : 'closed'}
      data-update-applying={updating ? 'true' : undefined}
      aria-busy={updating ? true : undefined}
      inert={updating}
    >
      <aside className="planner-sidebar" aria-label={translate('Рабочая область')}>
        <button type="button" className="planner-brand" aria-label={translate('Quillabrandt — планировщик')} onClick={() => showPage('planner')}>
          <span className="planner-brand__mark" aria-hidden="true">
            <Package size={18} />
          </span>
          <span className="planner-brand__name">Quillabrandt</span>
        </button>
        <div className="planner-workspace-label">
          <span className="planner-workspace-label__avatar" aria-hidden="true">
            P
          </span>
          <span>
            <span className="planner-workspace-label__name">{translate('Рабочая область')}</span>
            <small>{translate('Логистика и производство')}</small>
          </span>
        </div>
        <h2 className="planner-sidebar__heading">{translate('ОБРАБОТКА ГРУЗОВ')}</h2>
        <nav className="planner-nav" aria-label={translate('Основная навигация')}>
          <NavButton page="planner" current={page} onShow={showPage} icon={<LayoutGrid size={16} aria-hidden="true" />} />
          <NavButton page="projects" current={page} onShow={showPage} icon={<FolderOpen size={16} aria-hidden="true" />} count={projectCount} />
          <NavButton page="catalog" current={page} onShow={showPage} icon={<Boxes size={16} aria-hidden="true" />} count={catalogCount} />
        </nav>
        {full ? (
          <RecentProjects
            onAdd={addProject}
            onSwitch={(id) => {
              switchProject(id);
              setSidebar(false);
            }}
          />
        ) : null}
        <div className="planner-sidebar__bottom">
          <div className="planner-sidebar__card">
            <strong>{translate('Ваши планы под рукой')}</strong>
            <p>{translate('Автокопия на этом устройстве. Сохраните рабочую область в файл, чтобы перенести её.')}</p>
          </div>
          <button type="button" className="planner-nav__item" onClick={() => showPage('help')}>
            <CircleHelp size={16} aria-hidden="true" />
            <span className="planner-nav__label">{translate('Как работать')}</span>
          </button>
          <TeamEntryButton onEnter={() => showPage('team')} />
          <div className="planner-sidebar__card planner-sidebar__card--plain">
            <strong>{translate('Локальные проекты')}</strong>
            <small>{translate('На этом устройстве')}</small>
          </div>
          {shell ? <span className="app-shell__version">{shell.app.version}</span> : null}
        </div>
      </aside>
      {sidebarOpen ? (
        <button type="button" className="planner-shade" aria-label={translate('Закрыть меню')} onClick={() => setSidebar(false)}>
          <X size={18} aria-hidden="true" />
        </button>
      ) : null}
      <div className="planner-body">
        <header className="planner-topbar">
          <button type="button" className="planner-icon-button planner-topbar__menu" aria-label={translate('Открыть меню')} onClick={() => setSidebar(true)}>
            <Menu size={18} aria-hidden="true" />
          </button>
          <div className="planner-topbar__title">
            <span className="planner-topbar__crumb">{translate('Рабочая область')}</span>
            <h1 data-testid="page-title">{translate(PAGE_TITLES[page])}</h1>
          </div>
          <div className="planner-topbar__right">
            {shell ? (
              <CloudControls shell={shell} ready={session.ready} root={cloudRoot} {...(cloudWorkspace ? { workspace: cloudWorkspace } : {})}>
                {controls}
              </CloudControls>
            ) : (
              controls
            )}
          </div>
        </header>
        <main className="planner-main app-shell__main">
          {shell && (session.recoveryState === 'unavailable' || session.recoveryState === 'conflict') ? (
            <RecoveryNotice
              state={session.recoveryState}
              hasOriginal={session.hasOriginalRecovery}
              busy={session.busy}
              allowStartNew={false}
              onAction={(action) => (action === 'saveAs' ? session.requestSave(true) : window.location.reload())}
            />
          ) : null}
          {session.recoveryError !== '' && session.recoveryState !== 'unavailable' && session.recoveryState !== 'conflict' ? (
            <div className="planner-banner planner-banner--danger" role="alert">
              <TriangleAlert size={16} aria-hidden="true" />
              <span>{translate(session.recoveryError)}</span>
            </div>
          ) : null}
          {storageError !== null ? (
            <div className="planner-banner planner-banner--danger" role="alert" data-testid="storage-error">
              <TriangleAlert size={16} aria-hidden="true" />
              <span>{translate(storageError)}</span>
              {onDownloadCopy ? (
                <button type="button" className="planner-button" onClick={onDownloadCopy}>
                  {translate('Скачать копию')}
                </button>
              ) : null}
            </div>
          ) : null}
          {children}
        </main>
      </div>
    </div>
  );
});
