// The panels of the cloud team window. Each one runs its entry read when it
// appears and on every "Refresh", and shows its entry screen with the text of
// the read's failure. The lists, runs and keys these reads would bring are
// never received, so only the entry screens are here.
import { useEffect, useRef, useState } from 'react';
import { translate } from '../i18n';
import type { TabProps } from './CloudTeamWindow';
import { defaultPeriod, entryOf, readEntry, TEAM_TEXT, type EntryState } from './model';

const IDLE: EntryState = { kind: 'idle' };
const PUBLISH_NOTE_MAX = 300;

/** Runs the reads on mount, on `refresh` and on `again`; a later run drops an earlier one's result. */
function useEntry({ organization, request, refresh, onBusy }: TabProps, paths: readonly string[], failure: (error: unknown) => string, again = 0): EntryState {
  const [state, setState] = useState<EntryState>(IDLE);
  const run = useRef(0);
  const key = paths.join('\n');
  useEffect(() => {
    const mine = ++run.current;
    const controller = new AbortController();
    if (paths.length === 0) {
      setState(IDLE);
      return undefined;
    }
    setState({ kind: 'running' });
    onBusy(true);
    void readEntry(request, organization, paths, failure, controller.signal).then((next) => {
      onBusy(false);
      if (next !== null && mine === run.current) setState(next);
    });
    return () => controller.abort();
    // The paths' text stands for the paths; the failure mapping is fixed per tab.
  }, [organization, request, refresh, again, key]); // eslint-disable-line react-hooks/exhaustive-deps
  return state;
}

function Failure({ state }: { state: EntryState }) {
  return state.kind === 'failed' ? (
    <p role="alert" className="cloud-team__alert">
      {translate(state.message)}
    </p>
  ) : null;
}

export function SharedTab(props: TabProps & { publish: boolean }) {
  const entry = entryOf('plans');
  const state = useEntry(props, entry.paths, entry.failure);
  const [note, setNote] = useState('');
  return (
    <section data-testid="team-shared">
      {state.kind === 'running' ? <p role="status">{translate('Чтение данных команды…')}</p> : null}
      <Failure state={state} />
      {props.publish ? (
        <div className="cloud-team__section">
          <p>{translate('Текущий локальный проект: {p0}', { p0: props.projectName })}</p>
          <label>
            {translate('Что изменилось')}
            <textarea maxLength={PUBLISH_NOTE_MAX} value={note} onChange={(event) => setNote(event.target.value.slice(0, PUBLISH_NOTE_MAX))} />
          </label>
          <button type="button" className="planner-button planner-button--primary" disabled>
            {translate('Опубликовать общую версию')}
          </button>
          <p>{translate('Облачная запись сейчас недоступна. Проверьте роль и подключение; локальные данные сохранены.')}</p>
          {props.planCurrent ? null : <p>{translate('Сначала рассчитайте текущий план.')}</p>}
        </div>
      ) : null}
      <label className="cloud-team__field">
        {translate('Общий проект')}
        <select defaultValue="">
          <option value="">{translate('Выберите проект')}</option>
        </select>
      </label>
      <p>{translate('Общих планов пока нет. Публикация не заменяет ваш локальный JSON и не включает личные ключи и чаты.')}</p>
    </section>
  );
}

export function WarehouseTab(props: TabProps) {
  const online = typeof navigator === 'undefined' || navigator.onLine;
  const entry = entryOf('warehouse', { online });
  const state = useEntry(props, entry.paths, entry.failure);
  return (
    <section data-testid="team-warehouse">
      <h3>{translate('Погрузка по утверждённому плану')}</h3>
      <p>{translate('Обновления команды, фото и подтверждение ответственного для точной утверждённой версии.')}</p>
      {online ? null : <p role="status">{translate('Нет сети. Обновления сохраняются на этом устройстве и будут отправлены по порядку.')}</p>}
      <div className="cloud-team__field">
        <label>
          {translate('Проект')}
          <select defaultValue="" disabled>
            <option value="" />
          </select>
        </label>
        <button type="button" className="planner-button" disabled>
          {translate('Обновить')}
        </button>
      </div>
      <p>{translate('Нет утверждённых проектов. Логист должен утвердить точную версию плана.')}</p>
      <Failure state={state} />
    </section>
  );
}

const PRESETS = [7, 30, 90] as const;

export function AnalyticsTab(props: TabProps) {
  const [period, setPeriod] = useState(() => defaultPeriod(new Date()));
  const [draft, setDraft] = useState(period);
  const [again, setAgain] = useState(0);
  const entry = entryOf('analytics', { period });
  const state = useEntry(props, entry.paths, entry.failure, again);
  const show = (next: { from: string; to: string }) => {
    setDraft(next);
    setPeriod(next);
    setAgain((n) => n + 1);
  };
  return (
    <section data-testid="team-analytics">
      <h3>{translate('Аналитика погрузок')}</h3>
      <form
        className="cloud-team__field"
        onSubmit={(event) => {
          event.preventDefault();
          show(draft);
        }}
      >
        <label>
          {translate('С (включительно, UTC)')}
          <input type="date" value={draft.from} onChange={(event) => setDraft({ ...draft, from: event.target.value })} />
        </label>
        <label>
          {translate('По (включительно, UTC)')}
          <input type="date" value={draft.to} onChange={(event) => setDraft({ ...draft, to: event.target.value })} />
        </label>
        <button type="submit" className="planner-button">
          {translate('Показать период')}
        </button>
        <button type="button" className="planner-button" onClick={() => show(period)}>
          {translate('Обновить срез')}
        </button>
      </form>
      <div className="cloud-team__field">
        {PRESETS.map((days) => (
          <button key={days} type="button" className="planner-button" onClick={() => show(defaultPeriod(new Date(), days))}>
            {translate('Последние {p0} дней', { p0: String(days) })}
          </button>
        ))}
      </div>
      {state.kind === 'running' ? <p role="status">{translate('Загрузка аналитики…')}</p> : null}
      <Failure state={state} />
    </section>
  );
}

export function AgentsTab(props: TabProps) {
  const proposals = useEntry(props, ['/agents/proposals'], () => TEAM_TEXT.proposalFailed);
  const [again, setAgain] = useState(0);
  const journal = useEntry(props, ['/agents/runs'], () => TEAM_TEXT.journalFailed, again);
  return (
    <section data-testid="team-agents">
      <h3>{translate('Агенты')}</h3>
      <div className="cloud-team__section">
        <Failure state={proposals} />
      </div>
      <div className="cloud-team__section">
        <button type="button" className="planner-button" onClick={() => setAgain((n) => n + 1)}>
          {translate('Обновить журнал')}
        </button>
        <Failure state={journal} />
      </div>
    </section>
  );
}

export function ApiKeysTab(props: TabProps) {
  const [again, setAgain] = useState(0);
  const entry = entryOf('apiKeys');
  const state = useEntry(props, entry.paths, entry.failure, again);
  const [widgetRuns, setWidgetRuns] = useState(0);
  const widgets = useEntry(props, widgetRuns > 0 ? ['/widgets'] : [], () => TEAM_TEXT.widgetsFailed, widgetRuns);
  return (
    <section data-testid="team-api-keys">
      <h3>{translate('API-ключи организации')}</h3>
      <p>{translate('Ключи для серверных интеграций с правами в одной организации. Они не заменяют ключ OpenRouter.')}</p>
      <div className="cloud-team__field">
        <button type="button" className="planner-button" onClick={() => setWidgetRuns((n) => n + 1)}>
          {translate('Встраиваемые виджеты')}
        </button>
        <button type="button" className="planner-button" onClick={() => setAgain((n) => n + 1)}>
          {translate('Обновить список ключей')}
        </button>
      </div>
      {state.kind === 'running' ? <p role="status">{translate('Проверка API-ключей…')}</p> : null}
      <Failure state={state} />
      <Failure state={widgets} />
    </section>
  );
}
