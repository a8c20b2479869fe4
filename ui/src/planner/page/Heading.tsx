// The heading of the planner page: the project's name with its settings, the
// meta line with reference and route, the status pill, the export control's
// place and the calculate button; and the banner of a shared working copy.
import { Settings } from 'lucide-react';
import type { ReactNode } from 'react';
import { msg, translate } from '../../i18n';
import { usePlanner, usePlannerContext } from '../context';
import { planState, type PlanState } from './summary';

const PILL: Record<PlanState, string> = {
  calculating: msg('Расчёт…'),
  current: msg('План рассчитан'),
  stale: msg('Черновик'),
  missing: msg('Черновик'),
};

export function StatusPill() {
  const { select } = usePlannerContext();
  const calculating = usePlanner((state) => state.run.calculating);
  const stored = usePlanner(select.storedPlan);
  const current = usePlanner(select.currentPlan);
  const state = planState(calculating, stored, current);
  return (
    <span className="planner-pill" data-testid="plan-status" data-state={state === 'stale' ? 'missing' : state}>
      {translate(PILL[state])}
    </span>
  );
}

/** The project's name and the icon button that opens its settings. */
export function ProjectName() {
  const { store, select } = usePlannerContext();
  const name = usePlanner((state) => select.activeProject(state).name);
  return (
    <div className="planner-heading__title">
      <h2 className="planner-heading__name" data-testid="project-name">
        {name}
      </h2>
      <button
        type="button"
        className="planner-icon-button"
        data-testid="project-settings"
        aria-label={translate('Настройки проекта')}
        title={translate('Настройки проекта')}
        onClick={() => store.getState().openModal({ type: 'settings' })}
      >
        <Settings size={16} aria-hidden="true" />
      </button>
    </div>
  );
}

/** "Origin → destination", an empty end named for what it stands for; empty when both are. */
export function routeText(origin: string, destination: string): string {
  if (origin === '' && destination === '') return '';
  return `${origin === '' ? translate('Отправка') : origin} → ${destination === '' ? translate('Назначение') : destination}`;
}

function MetaLine() {
  const { store, select } = usePlannerContext();
  const project = usePlanner(select.activeProject);
  const route = routeText(project.origin, project.destination);
  const openSettings = () => store.getState().openModal({ type: 'settings' });
  return (
    <p className="planner-heading__meta" data-testid="project-meta">
      <span>{project.reference === '' ? translate('Без номера') : project.reference}</span>
      {' · '}
      <button type="button" className="planner-link-button" data-testid="project-route" onClick={openSettings}>
        {route === '' ? translate('Добавить маршрут') : route}
      </button>
      {' · '}
      <StatusPill />
    </p>
  );
}

export interface HeadingProps {
  /** The place of the export control. */
  readonly exportControl?: ReactNode;
  readonly calculate?: ReactNode;
  readonly actions?: ReactNode;
}

export function FullHeading({ exportControl, calculate, actions }: HeadingProps) {
  return (
    <header className="planner-heading planner-heading--full">
      <div className="planner-heading__main">
        <span className="planner-heading__eyebrow">{translate('КАЖДЫЙ САНТИМЕТР НА СЧЕТУ')}</span>
        <ProjectName />
        <MetaLine />
      </div>
      <div className="planner-heading__actions">
        <span className="planner-heading__export" data-slot="export">
          {exportControl}
        </span>
        {calculate}
        {actions}
      </div>
    </header>
  );
}

/** Shown while the active project is a working copy of a team server version. */
export function WorkingCopyBanner() {
  const { store, select } = usePlannerContext();
  const link = usePlanner((state) => state.sharedLinks.get(select.activeProject(state).id));
  if (link === undefined) return null;
  return (
    <div className="planner-banner planner-banner--info" role="status" data-testid="working-copy">
      <span>
        {translate('Рабочая копия общего проекта · версия {p0}. Изменения сохраняются локально, пока не будет создана новая версия на сервере.', {
          p0: link.number,
        })}
      </span>
      <button type="button" className="planner-button" onClick={() => store.getState().showPage('team')}>
        {translate('Сохранить / Проверить')}
      </button>
    </div>
  );
}

export function Caption({ version }: { version: string | null }) {
  return (
    <p className="planner-caption" data-testid="planner-caption">
      {translate('Меньше пустого места. Больше ясности в каждой загрузке.')}{' '}
      <span>
        Quillabrandt{version ? ` v${version}` : ''}
      </span>
    </p>
  );
}
