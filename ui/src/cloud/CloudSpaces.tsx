// The overview's spaces: the personal cloud, the previous organisation
// spaces with the explicit choice, and the members of a chosen one.
import { useId, useState, useSyncExternalStore } from 'react';
import { msg, translate } from '../i18n';
import { formTexts, panelViewTexts, websiteTexts } from './CloudPanel';
import { cloudErrorTexts } from './errors';
import { previousSpaces, roleLabels, type CloudSpacesModel, type SpaceMembers } from './spaces';
import type { CloudSessionState } from './store';

export const spacesViewTexts = Object.freeze({
  retry: msg('Повторить подключение'),
  connectNote: msg('Подключение создаёт пустое личное хранилище. Проекты остаются на вашем устройстве, пока вы не решите иначе.'),
  connect: msg('Подключить личное облако'),
  previous: msg('Прежние облачные пространства'),
  previousNote: msg('Сохранённые копии остаются доступны. Явно выберите пространство для чтения, экспорта или его существующей синхронизации.'),
  workspace: msg('Рабочая область'),
  organization: msg('Облачная организация'),
  selectOrganization: msg('Выберите организацию'),
  previousOpen: msg('Сейчас открыто прежнее облачное пространство: {p0}'),
  returnPersonal: msg('Вернуться в личное облако'),
  openPrevious: msg('Открыть прежние данные'),
  organizationsUnavailable: msg('Вы вошли. Список организаций временно недоступен.'),
  manage: msg('Управление прежним пространством'),
  retryLoading: msg('Повторить загрузку'),
  refresh: msg('Обновить'),
  you: msg('Вы'),
  awaiting: msg('Ожидает принятия'),
  validUntil: msg('Действует до {p0}'),
  invitedBy: msg('Пригласил: {p0}'),
  deletedAccount: msg('Удалённый аккаунт'),
  authorUnavailable: msg('Автор недоступен'),
  ownerOnly: msg('Только владелец пространства может менять список участников.'),
  ownerNote: msg('Удаление участников и отзыв приглашений выполняются на сайте.'),
  websiteOpened: msg('Сайт открыт в браузере. Вход и выбор пространства происходят там отдельно.'),
});

const MIDDLE_DOT = ' · ';

export interface CloudSpacesProps {
  readonly spaces: CloudSpacesModel;
  readonly store: CloudSessionState;
  readonly busy: boolean;
  readonly onRefreshStatus: () => void;
  readonly openWebsite: () => Promise<{ readonly status: string }>;
  readonly websiteHost: string;
  readonly onOpenPrevious?: () => void;
}

export function CloudSpaces({ spaces, store, busy, onRefreshStatus, openWebsite, websiteHost, onOpenPrevious }: CloudSpacesProps) {
  const state = useSyncExternalStore(spaces.subscribe, () => spaces.state, () => spaces.state);
  const ids = useId();
  const userId = store.user?.id ?? null;
  const personal = spaces.personalOf(userId);
  const previous = previousSpaces(store.session, personal);
  const selected = state.selected;
  const explicitPrevious = selected !== null && !selected.personal && state.explicit !== null;
  return (
    <div className="cloud-spaces" data-testid="cloud-spaces">
      {store.status !== 'signedIn' ? (
        <p className="cloud-note">
          {translate(panelViewTexts.accountUnavailable)}{' '}
          <button type="button" className="cloud-link" onClick={onRefreshStatus}>
            {translate(panelViewTexts.refreshStatus)}
          </button>
        </p>
      ) : store.session?.organizationsStatus === 'unavailable' ? (
        <p className="cloud-note">
          {translate(spacesViewTexts.organizationsUnavailable)}{' '}
          <button type="button" className="cloud-link" onClick={onRefreshStatus}>
            {translate(panelViewTexts.refreshStatus)}
          </button>
        </p>
      ) : null}
      <div data-testid="cloud-personal" data-status={personal?.status ?? 'none'}>
        {personal?.status === 'loading' ? <p role="status">{translate(formTexts.wait)}</p> : null}
        {personal?.status === 'error' ? (
          <p className="cloud-error" role="alert">
            {translate(cloudErrorTexts.personalSpace)}{' '}
            <button type="button" className="cloud-button" disabled={busy} onClick={() => void spaces.readPersonal()}>
              {translate(spacesViewTexts.retry)}
            </button>
          </p>
        ) : null}
        {personal?.status === 'ready' && personal.space === null ? (
          <div>
            <p>{translate(spacesViewTexts.connectNote)}</p>
            <button type="button" className="cloud-button cloud-button--primary" disabled={busy || state.connecting} onClick={() => void spaces.connect()}>
              {state.connecting ? translate(formTexts.wait) : translate(spacesViewTexts.connect)}
            </button>
          </div>
        ) : null}
        {state.error !== '' ? (
          <p className="cloud-error" role="alert">
            {translate(state.error)}
          </p>
        ) : null}
      </div>
      {previous.length > 0 ? (
        <details className="cloud-previous" open={explicitPrevious || undefined}>
          <summary>{translate(spacesViewTexts.previous)}</summary>
          <p className="cloud-note">{translate(spacesViewTexts.previousNote)}</p>
          <fieldset className="cloud-fieldset">
            <legend>{translate(spacesViewTexts.workspace)}</legend>
            <label htmlFor={`${ids}-org`}>{translate(spacesViewTexts.organization)}</label>
            <select
              id={`${ids}-org`}
              data-testid="cloud-organization"
              value={explicitPrevious ? selected.organization : ''}
              disabled={busy}
              onChange={(event) => spaces.choosePrevious(event.target.value)}
            >
              <option value="">{translate(spacesViewTexts.selectOrganization)}</option>
              {previous.map((o) => (
                <option key={o.id} value={o.id}>
                  {o.name}
                  {MIDDLE_DOT}
                  {translate(roleLabels[o.role])}
                </option>
              ))}
            </select>
          </fieldset>
          {explicitPrevious ? (
            <>
              <p data-testid="cloud-previous-open">{translate(spacesViewTexts.previousOpen, { p0: selected.name })}</p>
              <button type="button" className="cloud-button" disabled={busy} onClick={() => spaces.returnToPersonal()}>
                {translate(spacesViewTexts.returnPersonal)}
              </button>
              {onOpenPrevious ? (
                <button type="button" className="cloud-button" data-testid="cloud-open-previous" disabled={busy || spaces.orgContext() === null} onClick={onOpenPrevious}>
                  {translate(spacesViewTexts.openPrevious)}
                </button>
              ) : null}
              {spaces.membersOffered() ? <Members spaces={spaces} userId={userId} owner={selected.role === 'owner'} openWebsite={openWebsite} websiteHost={websiteHost} /> : null}
            </>
          ) : null}
        </details>
      ) : null}
    </div>
  );
}

const localDate = (text: string) => new Date(text).toLocaleDateString();
const localDateTime = (text: string) => new Date(text).toLocaleString();

function Members({ spaces, userId, owner, openWebsite, websiteHost }: { spaces: CloudSpacesModel; userId: string | null; owner: boolean; openWebsite: CloudSpacesProps['openWebsite']; websiteHost: string }) {
  const members = spaces.state.members;
  const [website, setWebsite] = useState<'idle' | 'opened' | 'failed'>('idle');
  return (
    <section className="cloud-section" data-testid="cloud-members" data-state={members.status}>
      {members.status === 'closed' ? (
        <button type="button" className="cloud-button" onClick={() => void spaces.loadMembers()}>
          {translate(spacesViewTexts.manage)}
        </button>
      ) : (
        <>
          <h4>{translate(spacesViewTexts.manage)}</h4>
          {members.status === 'loading' ? <p role="status">{translate(formTexts.wait)}</p> : null}
          {members.status === 'error' ? (
            <p className="cloud-error" role="alert">
              {translate(members.error)}{' '}
              <button type="button" className="cloud-button" onClick={() => void spaces.loadMembers()}>
                {translate(spacesViewTexts.retryLoading)}
              </button>
            </p>
          ) : null}
          {members.status === 'ready' ? <MemberRows data={members.data} userId={userId} owner={owner} onRefresh={() => void spaces.loadMembers()} /> : null}
          {owner ? (
            <>
              <p className="cloud-note">{translate(spacesViewTexts.ownerNote)}</p>
              <button
                type="button"
                className="cloud-button"
                onClick={() =>
                  void openWebsite().then((outcome) => {
                    if (outcome.status === 'ok') setWebsite('opened');
                    else if (outcome.status !== 'cancelled') setWebsite('failed');
                  })
                }
              >
                {translate(websiteTexts.open)}
              </button>
              {website === 'opened' ? <p role="status">{translate(spacesViewTexts.websiteOpened)}</p> : null}
              {website === 'failed' ? <p role="alert">{translate(websiteTexts.failed, { p0: websiteHost })}</p> : null}
            </>
          ) : (
            <p className="cloud-note">{translate(spacesViewTexts.ownerOnly)}</p>
          )}
        </>
      )}
    </section>
  );
}

function MemberRows({ data, userId, owner, onRefresh }: { data: SpaceMembers; userId: string | null; owner: boolean; onRefresh: () => void }) {
  return (
    <>
      <ul className="cloud-members">
        {data.members.map((m) => (
          <li key={m.userId}>
            <span translate="no">{m.email}</span>
            {MIDDLE_DOT}
            {translate(roleLabels[m.role])}
            {userId !== null && m.userId.toLowerCase() === userId.toLowerCase() ? `${MIDDLE_DOT}${translate(spacesViewTexts.you)}` : null}
          </li>
        ))}
        {owner
          ? data.invites.map((i) => (
              <li key={i.id}>
                <span translate="no">{i.email}</span>
                {MIDDLE_DOT}
                {translate(roleLabels[i.role])}
                {MIDDLE_DOT}
                {translate(spacesViewTexts.awaiting)}
                {MIDDLE_DOT}
                {translate(spacesViewTexts.validUntil, { p0: localDate(i.expiresAt) })}
                {MIDDLE_DOT}
                {translate(spacesViewTexts.invitedBy, {
                  p0: i.author === 'deleted' ? translate(spacesViewTexts.deletedAccount) : i.author === null ? translate(spacesViewTexts.authorUnavailable) : i.author,
                })}
                {i.createdAt ? `${MIDDLE_DOT}${localDateTime(i.createdAt)}` : null}
              </li>
            ))
          : null}
      </ul>
      <button type="button" className="cloud-button" onClick={onRefresh}>
        {translate(spacesViewTexts.refresh)}
      </button>
    </>
  );
}
