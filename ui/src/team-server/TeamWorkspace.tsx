// The team server page. In the desktop program its session check always
// fails (the host holds no team server), so it shows why and offers a retry
// and the way back to the planner.
import { useEffect, useState } from 'react';
import type { Plan, Project } from '../engine';
import { translate, useLocale } from '../i18n';
import { loadTeamSession, TEAM_SERVER_UNAVAILABLE } from './client';
import './team.css';

export type TeamPageState = { state: 'checking' } | { state: 'unavailable'; message: string } | { state: 'ready' };

/** A version of a project on the team server, handed back for the planner to open. */
export interface ServerRevision {
  readonly projectId: string;
  readonly id: string;
  readonly number: number;
  readonly project: Project;
  readonly plan: Plan;
}

/** The server project a local project was opened from. */
export interface ServerProjectLink {
  readonly projectId: string;
  readonly baseRevision: string;
  readonly number: number;
}

export interface TeamWorkspaceProps {
  /** Back to the planner page. */
  onGuest: () => void;
  // What the planner hands the page. Without a reachable server the page
  // offers nothing to open or link, so these stay unused here.
  editDisabled?: boolean;
  canEdit?: () => boolean;
  localProject?: Project;
  localPlan?: Plan | undefined;
  localLink?: ServerProjectLink | undefined;
  onLinked?: (revision: ServerRevision) => void;
  onOpen?: (revision: ServerRevision) => Promise<boolean>;
  onNotice?: (text: string) => void;
  /** The session check; the page's client unless a test passes its own. */
  loadSession?: () => Promise<unknown>;
  /** Restarts the interface; a full reload unless a test passes its own. */
  reload?: () => void;
}

/** The message a failed check shows: the error's own, else a generic one. */
export function failureMessage(error: unknown): string {
  return error instanceof Error ? error.message : TEAM_SERVER_UNAVAILABLE;
}

function CloudUploadIcon() {
  return (
    <svg
      className="team-card__icon"
      width={40}
      height={40}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d="M12 13v8" />
      <path d="M4 14.899A7 7 0 1 1 15.71 8h1.79a4.5 4.5 0 0 1 2.5 8.242" />
      <path d="m8 17 4-4 4 4" />
    </svg>
  );
}

export function TeamWorkspaceView({
  page,
  onRetry,
  onGuest,
}: {
  page: TeamPageState;
  onRetry: () => void;
  onGuest: () => void;
}) {
  if (page.state === 'checking') {
    return (
      <div className="team-loading" role="status" data-testid="team-checking">
        <span className="team-spinner" aria-hidden="true" />
        {translate('Подключение рабочей области…')}
      </div>
    );
  }
  if (page.state === 'ready') {
    // What a signed-in session shows is out of reach in the desktop program.
    return <div className="team-page" data-testid="team-ready" />;
  }
  return (
    <section className="card large-empty" data-testid="team-unavailable">
      <CloudUploadIcon />
      <h2>{translate('Общий сервер сейчас недоступен')}</h2>
      <p>{translate(page.message)}</p>
      <div className="team-card__actions">
        <button type="button" className="btn primary" onClick={onRetry}>
          {translate('Повторить подключение')}
        </button>
        <button type="button" className="btn text" onClick={onGuest}>
          {translate('Локальный планировщик')}
        </button>
      </div>
    </section>
  );
}

export function TeamWorkspace({ onGuest, loadSession = loadTeamSession, reload = () => window.location.reload() }: TeamWorkspaceProps) {
  useLocale();
  const [page, setPage] = useState<TeamPageState>({ state: 'checking' });
  useEffect(() => {
    // Each visit checks afresh; an answer arriving after the page was left is dropped.
    let live = true;
    loadSession().then(
      () => {
        if (live) setPage({ state: 'ready' });
      },
      (error: unknown) => {
        if (live) setPage({ state: 'unavailable', message: failureMessage(error) });
      },
    );
    return () => {
      live = false;
    };
  }, [loadSession]);
  return <TeamWorkspaceView page={page} onRetry={reload} onGuest={onGuest} />;
}
