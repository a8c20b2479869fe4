// The cloud panel, "Cloud workspace": the state card, the sign-in form or
// the signed-in area, the pending sign-in, two-factor protection and the
// account deletion check.
import { useId, useSyncExternalStore } from 'react';
import type { VaultStatus } from '../bridge';
import { msg, translate } from '../i18n';
import { cloudAccountView, cloudActionLabels, staleRecordNotice, type CloudAction, Modal } from '../shell';
import { clientUpdateRequired } from './request';
import { CloudPanelModel, FIELD_MAX_LENGTH, panelTexts, type FormMode } from './panel-model';
import type { CloudSessionState } from './store';
import { TwoFactor } from './TwoFactor';
import { CloudCopy, type CloudCopyProps } from './CloudCopy';
import { CloudSpaces } from './CloudSpaces';
import type { CloudSpacesModel } from './spaces';
import './cloud.css';

export const panelViewTexts = Object.freeze({
  title: msg('Облачная рабочая область'),
  updateTitle: msg('Для облака нужно обновление'),
  updateText: msg('Облачным действиям нужна более новая версия приложения. Сохраните рабочую область, затем проверьте и установите обновление. Локальная работа остаётся доступной.'),
  signOutOfCloud: msg('Выйти из облака'),
  notConnectedHere: msg('Облачный сервис здесь не подключён'),
  accountUnavailable: msg('Ваш аккаунт временно недоступен. Локальные проекты и файлы по-прежнему доступны.'),
  refreshStatus: msg('Обновить статус'),
  personalCloud: msg('Личное облако'),
  accountSecurity: msg('Безопасность аккаунта'),
  accountSections: msg('Разделы аккаунта'),
  uploadNote: msg('Вход не выгружает ваши проекты. Сохраните копию вручную или включите синхронизацию отдельно.'),
  warehouseLinks: msg('Складские ссылки'),
  publishLocal: msg('Опубликовать локальный план'),
});

const modeTexts: Readonly<Record<FormMode, { heading: string; line: string }>> = Object.freeze({
  signin: { heading: msg('Вход в аккаунт'), line: msg('Войдите для синхронизации и защищённых 3D-ссылок. Планирование работает без аккаунта.') },
  signup: { heading: msg('Создайте бесплатный аккаунт'), line: msg('Создайте аккаунт для синхронизации и защищённых 3D-ссылок.') },
  recover: { heading: msg('Восстановление пароля'), line: msg('Если аккаунт с этим адресом существует, мы отправим инструкции по восстановлению.') },
  confirmation: {
    heading: msg('Проверьте почту'),
    line: msg('Откройте письмо и подтвердите адрес по ссылке. Затем вернитесь сюда и войдите в приложении: вход в браузере не подключает приложение.'),
  },
});

export const formTexts = Object.freeze({
  signIn: msg('Войти'),
  createAccount: msg('Создать аккаунт'),
  switchLabel: msg('Войти или создать аккаунт'),
  back: msg('Назад ко входу'),
  email: msg('Электронная почта'),
  password: msg('Пароль'),
  showPassword: msg('Показать пароль'),
  hidePassword: msg('Скрыть пароль'),
  remember: msg('Запомнить вход на этом компьютере'),
  rememberAvailable: msg('По умолчанию выключено. Вход хранится в защищённом хранилище системы; без этого выбора он исчезает при закрытии приложения.'),
  rememberUnavailable: msg('Недоступно: хранилище системы сейчас не может принять вход. Он будет действовать до закрытия приложения.'),
  wait: msg('Подождите…'),
  checking: msg('Проверяем аккаунт…'),
  tryAgainIn: msg('Повторите через {p0} с.'),
  forgot: msg('Забыли пароль?'),
  resend: msg('Отправить письмо ещё раз'),
  continueLocal: msg('Продолжить на этом устройстве'),
  separate: msg('Вход в приложении отделён от входа в браузере: войдите и здесь.'),
  unavailable: msg('Вход на этом сайте сейчас недоступен. Можно продолжать работать локально.'),
  spam: msg('Не нашли письмо? Проверьте папку «Спам» и адрес электронной почты.'),
});

export const websiteTexts = Object.freeze({
  signupHeading: msg('Создайте аккаунт на сайте'),
  recoverHeading: msg('Сбросьте пароль на сайте'),
  signupText: msg('Регистрация и подтверждение адреса проходят на сайте Quillabrandt. Откроется браузер, приложение останется открытым.'),
  recoverText: msg('Сброс пароля проходит на сайте Quillabrandt. Откроется браузер, приложение останется открытым.'),
  choose: msg('На сайте выберите: {p0}.'),
  cloud: msg('Облако'),
  open: msg('Открыть сайт в браузере'),
  openAgain: msg('Открыть сайт ещё раз'),
  opened: msg('Завершите шаги на сайте. Вход в браузере не подключает приложение сам: когда закончите, вернитесь сюда и войдите в приложении с тем же адресом.'),
  nowSignIn: msg('Теперь войти в приложении'),
  failed: msg('Не удалось открыть браузер. Откройте сайт {p0} сами.'),
});

export const deletionTexts = Object.freeze({
  open: msg('Удалить облачный аккаунт'),
  text: msg('Это навсегда удалит ваш облачный аккаунт и личные организации, перечисленные ниже. Сначала скачайте нужные облачные резервные копии JSON.'),
  local: msg('Локальные проекты, файлы JSON и личный ключ OpenRouter остаются на этом устройстве.'),
  checking: msg('Проверяем условия удаления…'),
  refresh: msg('Обновить проверку'),
  cancel: msg('Отмена'),
});

export interface CloudPanelProps {
  readonly model: CloudPanelModel;
  readonly store: CloudSessionState;
  /** The host's cloud broker is there at all. */
  readonly hostBroker: boolean;
  readonly vault: VaultStatus | null;
  readonly remember: boolean;
  readonly staleVaultRecord: 'pending' | 'unprotected' | undefined;
  readonly hostSignedOut: boolean;
  readonly websiteHost: string;
  readonly onSignOut: () => void;
  readonly onRepeatForget: () => void;
  readonly spaces?: CloudSpacesModel;
  /** "Open previous data": closes the panel and opens the team window of the chosen previous space. */
  readonly onOpenPrevious?: () => void;
  /** The workspace copy of the selected space, when one is offered. */
  readonly copy?: CloudCopyProps;
  /** "Publish local plan", offered to owners and editors of the selected space. */
  readonly onPublishLocal?: () => void;
}

const clientUpdate = (listener: () => void) => clientUpdateRequired.subscribe(listener);

export function CloudPanel(props: CloudPanelProps) {
  const { model } = props;
  const state = useSyncExternalStore(model.subscribe, () => model.state, () => model.state);
  const updateRequired = useSyncExternalStore(clientUpdate, clientUpdateRequired.get, () => false);
  const card = cloudAccountView(model.cardState(props.hostBroker));
  const user = props.store.user;
  const pending = model.pendingUserId() !== null;
  const stale = staleRecordNotice('login', props.staleVaultRecord);
  const act = (action: CloudAction) => {
    if (action === 'signIn') model.setMode('signin');
    else if (action === 'signUp') model.setMode('signup');
    else if (action === 'retry') model.check();
    else if (action === 'checkAgain') void model.refreshPending();
    else if (action === 'signOut') props.onSignOut();
    else model.close();
  };
  const retry = model.retrySeconds();
  return (
    <Modal title={translate(panelViewTexts.title)} onClose={() => model.close()} wide>
      <div className="cloud-panel" data-testid="cloud-panel">
        <section className={`cloud-card cloud-card--${card.tone}`} data-testid="desktop-cloud" data-state={card.state}>
          <h3>{translate(card.title)}</h3>
          <p>{translate(card.detail)}</p>
          {card.state === 'active' && user ? (
            <p className="cloud-card__email" translate="no" data-testid="cloud-email">
              {user.email}
            </p>
          ) : null}
          <div className="cloud-actions">
            {card.actions.map((action, index) => (
              <button
                key={action}
                type="button"
                className={index === 0 && action !== 'signOut' ? 'cloud-button cloud-button--primary' : 'cloud-button'}
                data-action={action}
                disabled={state.operation !== null && action !== 'continueLocal'}
                onClick={() => act(action)}
              >
                {translate(cloudActionLabels[action])}
              </button>
            ))}
          </div>
          {stale ? (
            <p className="cloud-note" data-testid="cloud-stale">
              {translate(stale.text)}{' '}
              {stale.repeat && props.hostSignedOut ? (
                <button type="button" className="cloud-link" onClick={props.onRepeatForget}>
                  {translate(stale.repeat.label)}
                </button>
              ) : null}
            </p>
          ) : null}
        </section>

        {updateRequired ? (
          <div className="cloud-alert" role="alert">
            <strong>{translate(panelViewTexts.updateTitle)}</strong>
            <p>{translate(panelViewTexts.updateText)}</p>
          </div>
        ) : user ? (
          <SignedIn {...props} />
        ) : (
          <>
            <SignInForm {...props} />
            {props.store.status === 'unconfigured' ? <p className="cloud-note">{translate(panelViewTexts.notConnectedHere)}</p> : null}
            {props.store.status === 'offline' ? (
              <p className="cloud-note">
                {translate(panelViewTexts.accountUnavailable)}{' '}
                <button type="button" className="cloud-link" onClick={() => model.check()}>
                  {translate(panelViewTexts.refreshStatus)}
                </button>
              </p>
            ) : null}
          </>
        )}

        {pending ? (
          <div className="cloud-pending" data-testid="cloud-pending">
            <button type="button" className="cloud-button" disabled={state.operation !== null || retry > 0} onClick={() => void model.refreshPending()}>
              {retry > 0 ? translate(formTexts.tryAgainIn, { p0: retry }) : translate(panelViewTexts.refreshStatus)}
            </button>
          </div>
        ) : null}
        {user && state.error !== '' ? (
          <p className="cloud-error" role="alert">
            {translate(state.error)}
          </p>
        ) : null}
      </div>
    </Modal>
  );
}

function SignedIn(props: CloudPanelProps) {
  const { model } = props;
  const state = model.state;
  const user = props.store.user;
  const stepPending = model.stepPending();
  return (
    <div className="cloud-signed-in">
      <p className="cloud-row">
        <span translate="no">{user?.email}</span>
        <button type="button" className="cloud-button" onClick={props.onSignOut}>
          {translate(panelViewTexts.signOutOfCloud)}
        </button>
      </p>
      {stepPending ? (
        <TwoFactor model={model} account={props.store.session} pendingStep />
      ) : (
        <>
          <div className="cloud-tabs" role="group" aria-label={translate(panelViewTexts.accountSections)}>
            {(['overview', 'security'] as const).map((section) => (
              <button key={section} type="button" className="cloud-button" aria-pressed={state.section === section} onClick={() => model.showSection(section)}>
                {translate(section === 'overview' ? panelViewTexts.personalCloud : panelViewTexts.accountSecurity)}
              </button>
            ))}
          </div>
          {state.section === 'overview' ? (
            <section className="cloud-section" data-testid="cloud-overview">
              <h3>{translate(panelViewTexts.personalCloud)}</h3>
              <p>{translate(panelViewTexts.uploadNote)}</p>
              {props.spaces ? (
                <CloudSpaces
                  spaces={props.spaces}
                  store={props.store}
                  busy={state.operation !== null}
                  onRefreshStatus={() => model.check()}
                  openWebsite={() => model.openWebsiteOutcome()}
                  websiteHost={props.websiteHost}
                  {...(props.onOpenPrevious ? { onOpenPrevious: props.onOpenPrevious } : {})}
                />
              ) : null}
              {props.onPublishLocal ? (
                <section className="cloud-section" data-testid="cloud-warehouse-links">
                  <h4>{translate(panelViewTexts.warehouseLinks)}</h4>
                  <button type="button" className="cloud-button" data-testid="cloud-publish-local" disabled={state.operation !== null} onClick={props.onPublishLocal}>
                    {translate(panelViewTexts.publishLocal)}
                  </button>
                </section>
              ) : null}
              {props.copy ? <CloudCopy {...props.copy} /> : null}
            </section>
          ) : (
            <section className="cloud-section" data-testid="cloud-security">
              <TwoFactor model={model} account={props.store.session} pendingStep={false} />
              <AccountDeletion model={model} />
            </section>
          )}
        </>
      )}
    </div>
  );
}

function AccountDeletion({ model }: { model: CloudPanelModel }) {
  const state = model.state;
  if (state.deletion === 'closed') {
    return (
      <button type="button" className="cloud-button cloud-button--danger" disabled={state.operation !== null} onClick={() => void model.checkDeletion()}>
        {translate(deletionTexts.open)}
      </button>
    );
  }
  return (
    <div className="cloud-deletion" data-testid="cloud-deletion" data-state={state.deletion}>
      <h4>{translate(deletionTexts.open)}</h4>
      <p>{translate(deletionTexts.text)}</p>
      <p className="cloud-note">{translate(deletionTexts.local)}</p>
      {state.deletion === 'checking' ? (
        <p role="status">{translate(deletionTexts.checking)}</p>
      ) : (
        <p className="cloud-error" role="alert">
          {translate(panelTexts.deletionFailed)}
        </p>
      )}
      <div className="cloud-actions">
        <button type="button" className="cloud-button" disabled={state.operation !== null} onClick={() => void model.checkDeletion()}>
          {translate(deletionTexts.refresh)}
        </button>
        <button type="button" className="cloud-button" onClick={() => model.closeDeletion()}>
          {translate(deletionTexts.cancel)}
        </button>
      </div>
    </div>
  );
}

function SignInForm(props: CloudPanelProps) {
  const { model } = props;
  const state = model.state;
  const ids = useId();
  const disabled = model.formDisabled();
  const retry = model.retrySeconds();
  const resend = model.resendSeconds();
  const texts = modeTexts[state.mode];
  const available = props.vault?.state === 'available' && props.vault.persistent;
  const busy = state.operation !== null;
  const switcher =
    state.mode === 'signin' || state.mode === 'signup' ? (
      <div className="cloud-tabs" role="group" aria-label={translate(formTexts.switchLabel)}>
        {(['signin', 'signup'] as const).map((mode) => (
          <button key={mode} type="button" className="cloud-button" aria-pressed={state.mode === mode} disabled={busy} onClick={() => model.setMode(mode)}>
            {translate(mode === 'signin' ? formTexts.signIn : formTexts.createAccount)}
          </button>
        ))}
      </div>
    ) : (
      <button type="button" className="cloud-link" disabled={busy} onClick={() => model.setMode('signin')}>
        {translate(formTexts.back)}
      </button>
    );
  const feedback =
    state.error !== '' ? (
      <p className="cloud-error" role="alert" data-testid="cloud-form-error">
        {translate(state.error)}
      </p>
    ) : state.message !== '' ? (
      <p className="cloud-message" role="status">
        {translate(state.message)}
      </p>
    ) : model.storeChecking() ? (
      <p role="status">{translate(formTexts.checking)}</p>
    ) : !model.serviceEnabled() ? (
      <p role="status">{translate(formTexts.unavailable)}</p>
    ) : null;
  return (
    <section className="cloud-form" data-testid="cloud-sign-in" data-mode={state.mode}>
      <h3>{translate(texts.heading)}</h3>
      <p>{translate(texts.line)}</p>
      {switcher}
      {state.mode === 'signup' || state.mode === 'recover' ? (
        <WebsiteCard model={model} mode={state.mode} websiteHost={props.websiteHost} />
      ) : state.mode === 'confirmation' ? (
        <div className="cloud-confirmation">
          <p translate="no">{state.confirmationEmail}</p>
          <p>{translate(formTexts.spam)}</p>
          <button type="button" className="cloud-button" disabled={busy || retry > 0 || resend > 0 || state.confirmationEmail === ''} onClick={() => void model.resend()}>
            {retry > 0 || resend > 0 ? translate(formTexts.tryAgainIn, { p0: Math.max(retry, resend) }) : translate(formTexts.resend)}
          </button>
        </div>
      ) : (
        <form
          onSubmit={(event) => {
            event.preventDefault();
            void model.signIn();
          }}
        >
          <fieldset disabled={disabled} className="cloud-fieldset">
            <label htmlFor={`${ids}-email`}>{translate(formTexts.email)}</label>
            <input
              id={`${ids}-email`}
              type="email"
              required
              maxLength={FIELD_MAX_LENGTH}
              autoComplete="username"
              value={state.email}
              onChange={(event) => model.setEmail(event.target.value)}
            />
            <label htmlFor={`${ids}-password`}>{translate(formTexts.password)}</label>
            <span className="cloud-password">
              <input
                id={`${ids}-password`}
                type={state.showPassword ? 'text' : 'password'}
                required
                minLength={1}
                maxLength={FIELD_MAX_LENGTH}
                autoComplete="current-password"
                value={state.password}
                onChange={(event) => model.setPassword(event.target.value)}
              />
              <button type="button" className="cloud-link" onClick={() => model.toggleShowPassword()}>
                {translate(state.showPassword ? formTexts.hidePassword : formTexts.showPassword)}
              </button>
            </span>
            <label className="cloud-check">
              <input type="checkbox" checked={available && props.remember} disabled={!available} onChange={(event) => model.setRemember(event.target.checked)} />
              {translate(formTexts.remember)}
            </label>
            <small className="cloud-note">{translate(available ? formTexts.rememberAvailable : formTexts.rememberUnavailable)}</small>
            <button type="submit" className="cloud-button cloud-button--primary" data-testid="cloud-submit">
              {busy
                ? translate(formTexts.wait)
                : model.storeChecking()
                  ? translate(formTexts.checking)
                  : retry > 0
                    ? translate(formTexts.tryAgainIn, { p0: retry })
                    : translate(formTexts.signIn)}
            </button>
          </fieldset>
          <div className="cloud-actions">
            <button type="button" className="cloud-link" disabled={busy} onClick={() => model.setMode('recover')}>
              {translate(formTexts.forgot)}
            </button>
            {state.emailUnconfirmed ? (
              <button type="button" className="cloud-link" disabled={busy || retry > 0 || resend > 0} onClick={() => void model.resend()}>
                {retry > 0 || resend > 0 ? translate(formTexts.tryAgainIn, { p0: Math.max(retry, resend) }) : translate(formTexts.resend)}
              </button>
            ) : null}
            <button type="button" className="cloud-link" onClick={() => model.close()}>
              {translate(formTexts.continueLocal)}
            </button>
          </div>
          <p className="cloud-note">{translate(panelViewTexts.uploadNote)}</p>
          <p className="cloud-note">{translate(formTexts.separate)}</p>
        </form>
      )}
      {feedback}
    </section>
  );
}

function WebsiteCard({ model, mode, websiteHost }: { model: CloudPanelModel; mode: 'signup' | 'recover'; websiteHost: string }) {
  const state = model.state;
  const steps = mode === 'signup' ? [websiteTexts.cloud, formTexts.createAccount] : [websiteTexts.cloud, formTexts.signIn, formTexts.forgot];
  return (
    <div className="cloud-website" data-testid="cloud-website" data-state={state.website}>
      <h4>{translate(mode === 'signup' ? websiteTexts.signupHeading : websiteTexts.recoverHeading)}</h4>
      <p>{translate(mode === 'signup' ? websiteTexts.signupText : websiteTexts.recoverText)}</p>
      <p>{translate(websiteTexts.choose, { p0: steps.map((step) => translate(step)).join(' → ') })}</p>
      <button type="button" className="cloud-button cloud-button--primary" onClick={() => void model.openWebsite()}>
        {translate(state.website === 'opened' ? websiteTexts.openAgain : websiteTexts.open)}
      </button>
      {state.website === 'opened' ? (
        <>
          <p>{translate(websiteTexts.opened)}</p>
          <button type="button" className="cloud-button cloud-button--primary" onClick={() => model.setMode('signin')}>
            {translate(websiteTexts.nowSignIn)}
          </button>
        </>
      ) : null}
      {state.website === 'failed' ? (
        <p className="cloud-error" role="alert">
          {translate(websiteTexts.failed, { p0: websiteHost })}
        </p>
      ) : null}
    </div>
  );
}
