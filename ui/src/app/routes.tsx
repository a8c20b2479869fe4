// The pages the app routes between: the planner page, kept mounted behind
// the others, the team server and freight pages, and the planner's own.
import { Suspense, type ReactNode } from 'react';
import type { ShellPorts } from '../shell';
import { translate } from '../i18n';
import { LazyTeamWorkspace, type TeamWorkspaceProps } from '../team-server';
import { LazyLinkportWorkspace, LinkportLoading, type LinkportWorkspaceProps } from '../freight';
import { type Page, OpeningWorkspace, PlannerPage, isOwnPage, PlannerPages, type PagePorts, type PlannerPageSlots } from '../planner';

export interface PageDeps {
  readonly shell: ShellPorts | null;
  readonly sessionReady: boolean;
  /** Not ready only while a workspace is put in place. */
  readonly sessionRestoring: boolean;
  readonly slots: PlannerPageSlots;
  readonly showPage: (page: Page) => void;
  readonly team: TeamWorkspaceProps;
  readonly linkport: LinkportWorkspaceProps;
  readonly dialogue: ReactNode;
  readonly dialogueOpen: boolean;
  readonly pages: PagePorts;
}

export function renderPage(page: Page, deps: PageDeps): ReactNode {
  const plannerShown = page === 'planner';
  return (
    <>
      {/* The planner page stays mounted behind the others, so coming back finds it as it was. */}
      <div className="app-shell__page" data-testid="planner-page" hidden={!plannerShown}>
        <div className="planner-with-dialogue" data-dialogue-open={deps.dialogueOpen}>
          {deps.sessionReady || deps.sessionRestoring ? <PlannerPage slots={deps.slots} opening={!deps.sessionReady} /> : <OpeningWorkspace />}
          {deps.sessionReady ? deps.dialogue : null}
        </div>
      </div>
      {page === 'team' ? (
        <Suspense fallback={<div className="team-loading">{translate('Открытие рабочей области…')}</div>}>
          <LazyTeamWorkspace {...deps.team} />
        </Suspense>
      ) : null}
      {page === 'linkport' ? (
        <Suspense fallback={<LinkportLoading />}>
          <LazyLinkportWorkspace {...deps.linkport} />
        </Suspense>
      ) : null}
      {isOwnPage(page) ? <PlannerPages page={page} ports={deps.pages} /> : null}
    </>
  );
}
