// The freight network page: the hero and the entry state. The network's own
// screens need answers this program never receives, so the page ends on its
// sign-in card, its two-factor step or its failure state.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { getCloudSession, OPEN_CLOUD_EVENT, refreshCloudSession, useCloudSession, cloudRequest } from '../cloud';
import type { Plan, Project } from '../engine';
import { translate } from '../i18n';
import { createLinkportClient } from './client';
import { LinkportEntry, type LinkportEntryPorts, type LinkportState } from './entry';
import { LinkportLoading } from './loading';

export interface LinkportWorkspaceProps {
  readonly project: Project;
  readonly plan: Plan | undefined;
  /** Rises with every "Request transport"; it would open the request form, which needs the network's answers. */
  readonly compose: number;
  readonly onNotice: (text: string) => void;
  /** Test seam: the session, check and request the entry uses. */
  readonly ports?: LinkportEntryPorts;
}

const linkportClient = createLinkportClient(cloudRequest);

const defaultPorts: LinkportEntryPorts = {
  session: getCloudSession,
  check: refreshCloudSession,
  request: cloudRequest,
  client: linkportClient,
};

export function LinkportWorkspace({ ports = defaultPorts }: LinkportWorkspaceProps) {
  const [entry] = useState(() => new LinkportEntry(ports));
  const state = useSyncExternalStore(entry.subscribe, () => entry.state, () => entry.state);
  const session = useCloudSession();
  const userId = session.user?.id ?? null;
  const twoFactor = session.session?.mfa?.required === true;
  useEffect(() => {
    void entry.enter();
  }, [entry, session.status, userId, twoFactor]);
  useEffect(() => () => entry.dispose(), [entry]);
  return <LinkportView state={state} onRetry={() => void entry.enter()} onVerify={(code) => void entry.verify(code)} />;
}

export interface LinkportViewProps {
  readonly state: LinkportState;
  readonly onRetry: () => void;
  readonly onVerify: (code: string) => void;
}

export function LinkportView({ state, onRetry, onVerify }: LinkportViewProps) {
  return (
    <section className="planner-page linkport-page" data-page="linkport" data-testid="linkport-page">
      <header className="linkport-hero">
        <p className="linkport-hero__eyebrow">{translate('QUILLABRANDT LINKPORT · ТЕСТ')}</p>
        <h2 className="linkport-hero__title">{translate('Сеть контейнерных перевозок')}</h2>
        <p className="linkport-hero__text">
          {translate('Бесплатно для грузовладельцев и экспедиторов: профиль, заявки, ответы, сравнение, документы, 3D и форма заявки. Фрахт оплачивается экспедитору напрямую.')}
        </p>
      </header>
      <LinkportBody state={state} onRetry={onRetry} onVerify={onVerify} />
    </section>
  );
}

function LinkportBody({ state, onRetry, onVerify }: LinkportViewProps) {
  switch (state.kind) {
    case 'loading':
      return <LinkportLoading />;
    case 'unconfigured':
      return (
        <p className="linkport-card" role="status" data-testid="linkport-unconfigured">
          {translate('Онлайн-сервис не настроен в этой установке. Локальный планировщик, PDF и файлы работают без сети.')}
        </p>
      );
    case 'signedOut':
      return (
        <div className="linkport-card" data-testid="linkport-signed-out">
          <h3>{translate('Войдите, чтобы работать в Linkport')}</h3>
          <button
            type="button"
            className="planner-button planner-button--primary"
            onClick={() => window.dispatchEvent(new CustomEvent(OPEN_CLOUD_EVENT, { detail: 'linkport' }))}
          >
            {translate('Войти или создать бесплатный аккаунт')}
          </button>
        </div>
      );
    case 'twoFactor':
      return state.factorId === null ? (
        <p className="linkport-card" role="status" data-testid="linkport-operator-hint">
          {translate('Чтобы работать оператором, включите двухфакторную защиту в меню облачного аккаунта.')}
        </p>
      ) : (
        <CodeForm busy={state.busy} failure={state.failure} onVerify={onVerify} />
      );
    case 'error':
      return (
        <div className="linkport-card" data-testid="linkport-error">
          <p role="alert">{translate(state.message)}</p>
          <button type="button" className="planner-button" onClick={onRetry}>
            {translate('Повторить')}
          </button>
        </div>
      );
  }
}

function CodeForm({ busy, failure, onVerify }: { busy: boolean; failure: string | null; onVerify: (code: string) => void }) {
  const [code, setCode] = useState('');
  return (
    <form
      className="linkport-card linkport-code"
      data-testid="linkport-code-form"
      onSubmit={(event) => {
        event.preventDefault();
        onVerify(code);
      }}
    >
      <h3>{translate('Введите код из приложения-аутентификатора, чтобы продолжить')}</h3>
      <label>
        {translate('Шестизначный код')}
        <input
          inputMode="numeric"
          autoComplete="one-time-code"
          value={code}
          disabled={busy}
          onChange={(event) => setCode(event.target.value.replace(/[^0-9]/g, '').slice(0, 6))}
        />
      </label>
      {failure ? <p role="alert">{translate(failure)}</p> : null}
      <button type="submit" className="planner-button planner-button--primary" disabled={busy || code.length !== 6}>
        {translate('Подтвердить')}
      </button>
    </form>
  );
}
