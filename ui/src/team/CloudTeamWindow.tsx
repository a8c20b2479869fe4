// The cloud team window: the organisation line, the tabs its role allows and
// "Refresh". Each tab's entry read is refused before the host, so each tab
// shows its entry screen and its failure text. Closing waits for a running read.
import { lazy, Suspense, useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { cloudRequest } from '../cloud';
import { msg, translate } from '../i18n';
import { Modal } from '../shell';
import { TAB_TITLES, tabsFor, type TeamOrgContext, type TeamRequest, type TeamTab } from './model';
import './team.css';

export interface CloudTeamWindowProps {
  readonly context: TeamOrgContext;
  readonly onClose: () => void;
  /** The active local project's name, for the publish section. */
  readonly projectName: string;
  /** Whether the local plan matches the project's inputs. */
  readonly planCurrent: boolean;
  /** Test seam: the request function. */
  readonly request?: TeamRequest;
}

export interface TabProps {
  readonly organization: string;
  readonly request: TeamRequest;
  /** Rises with every "Refresh": the tab repeats its entry read. */
  readonly refresh: number;
  /** Told while a read runs, so the window refuses to close meanwhile. */
  readonly onBusy: (busy: boolean) => void;
  readonly projectName: string;
  readonly planCurrent: boolean;
}

const tabPanel = (name: 'SharedTab' | 'WarehouseTab' | 'AnalyticsTab' | 'AgentsTab' | 'ApiKeysTab') =>
  lazy(() => import('./tabs').then((module) => ({ default: module[name] })));
const SharedTab = tabPanel('SharedTab');
const WarehouseTab = tabPanel('WarehouseTab');
const AnalyticsTab = tabPanel('AnalyticsTab');
const AgentsTab = tabPanel('AgentsTab');
const ApiKeysTab = tabPanel('ApiKeysTab');

const OPENING: Readonly<Record<TeamTab, string>> = {
  plans: msg('Чтение данных команды…'),
  catalog: msg('Чтение данных команды…'),
  warehouse: msg('Открытие экрана погрузки…'),
  analytics: msg('Открытие аналитики…'),
  agents: msg('Открытие журнала агента…'),
  apiKeys: msg('Открытие настроек API…'),
};

function panelOf(tab: TeamTab, props: TabProps): ReactNode {
  switch (tab) {
    case 'plans':
      return <SharedTab {...props} publish />;
    case 'catalog':
      return <SharedTab {...props} publish={false} />;
    case 'warehouse':
      return <WarehouseTab {...props} />;
    case 'analytics':
      return <AnalyticsTab {...props} />;
    case 'agents':
      return <AgentsTab {...props} />;
    case 'apiKeys':
      return <ApiKeysTab {...props} />;
  }
}

export function CloudTeamWindow({ context, onClose, projectName, planCurrent, request = cloudRequest }: CloudTeamWindowProps) {
  const tabs = tabsFor(context.role);
  const [tab, setTab] = useState<TeamTab>(tabs[0] as TeamTab);
  const [refresh, setRefresh] = useState(0);
  const busy = useRef(0);
  const onBusy = useCallback((on: boolean) => {
    busy.current += on ? 1 : -1;
  }, []);
  const close = () => {
    if (busy.current === 0) onClose();
  };
  useEffect(() => setTab(tabs[0] as TeamTab), [context.role]); // eslint-disable-line react-hooks/exhaustive-deps
  const props: TabProps = { organization: context.organization, request, refresh, onBusy, projectName, planCurrent };
  return (
    <Modal title={translate('Облачная команда и склад')} onClose={close} wide>
      <div className="cloud-team" data-testid="cloud-team">
        <p className="cloud-team__org">{translate('Организация: {p0}', { p0: context.organization })}</p>
        <div className="cloud-team__bar">
          <div role="tablist" aria-label={translate('Разделы облачной команды')} className="cloud-team__tabs">
            {tabs.map((name) => (
              <button key={name} type="button" role="tab" data-tab={name} aria-selected={name === tab} onClick={() => setTab(name)}>
                {translate(TAB_TITLES[name])}
              </button>
            ))}
          </div>
          {context.role !== 'loader' ? (
            <button type="button" className="planner-button" data-testid="cloud-team-refresh" onClick={() => setRefresh((n) => n + 1)}>
              {translate('Обновить')}
            </button>
          ) : null}
        </div>
        <div role="tabpanel" className="cloud-team__panel">
          <Suspense fallback={<p role="status">{translate(OPENING[tab])}</p>}>
            {/* Keyed by organisation and tab: a tab starts empty every time it is shown. */}
            <div key={`${context.organization}:${tab}`}>{panelOf(tab, props)}</div>
          </Suspense>
        </div>
      </div>
    </Modal>
  );
}
