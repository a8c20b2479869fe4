// Two-factor protection: the pending step, and in the security section the
// factor list, setting up an authenticator with its QR code, cancelling the
// set-up and removing a factor with a fresh code.
import { useEffect, useId, useRef, useState, useSyncExternalStore } from 'react';
import { msg, translate } from '../i18n';
import type { CloudAccountSession } from './account';
import { CODE_LENGTH, DEVICE_NAME_MAX_LENGTH, panelTexts, removalBlocked, totpFactors, verifiedTotp, type CloudPanelModel } from './panel-model';

export const twoFactorTexts = Object.freeze({
  code: msg('Шестизначный код'),
  requiredStep: msg('Введите код из приложения-аутентификатора, чтобы открыть облако.'),
  stepUp: msg('Подтвердите второй фактор, чтобы продолжить.'),
  app: msg('Приложение-аутентификатор'),
  verify: msg('Проверить код'),
  settings: msg('Двухфакторная защита'),
  backupHint: msg('Резервный аутентификатор поможет вернуть доступ, если основное устройство потеряно.'),
  unverified: msg('Настройка ещё не подтверждена.'),
  remove: msg('Удалить аутентификатор'),
  deviceName: msg('Название устройства'),
  setUp: msg('Настроить аутентификатор'),
  addBackup: msg('Добавить резервный аутентификатор'),
  qrFailed: msg('Не удалось построить QR-код. Используйте секрет для ручной настройки.'),
  scan: msg('Отсканируйте QR-код приложением-аутентификатором или введите секрет вручную. Затем проверьте код.'),
  secret: msg('Секрет для ручной настройки'),
  doNotShare: msg('Не показывайте QR-код и секрет другим людям. Они не сохраняются в файле проекта.'),
  cancelSetup: msg('Отменить настройку'),
  freshCode: msg('Чтобы удалить аутентификатор, подтвердите свежий код с любого настроенного устройства.'),
  lastWarning: msg('Это последний аутентификатор. Его удаление отключит двухфакторную защиту.'),
  confirmLast: msg('Я подтверждаю отключение двухфакторной защиты'),
  free: msg('Бесплатная защита облачного аккаунта кодами из приложения-аутентификатора.'),
  lost: msg('Если устройство потеряно, выберите резервный аутентификатор. Сброс пароля по почте не отключает двухфакторную защиту.'),
  noDevice: msg('Если нет доступа ни к одному устройству, обратитесь к владельцу сервиса для ручной проверки аккаунта.'),
});

/** Level M, margin 2, 240 px: what authenticator apps read reliably. */
export const QR_OPTIONS = Object.freeze({ errorCorrectionLevel: 'M', margin: 2, width: 240 } as const);

function QrCode({ uri }: { uri: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    if (!canvas.current) return;
    let live = true;
    const target = canvas.current;
    // The encoder comes with the first code it draws: the start has no use for it.
    // It fills in its defaults on the options object it is given.
    import('qrcode').then(({ default: QRCode }) => QRCode.toCanvas(target, uri, { ...QR_OPTIONS })).then(
      () => live && setFailed(false),
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [uri]);
  return (
    <>
      <canvas ref={canvas} width={240} height={240} className="cloud-qr" aria-label={translate(twoFactorTexts.app)} data-testid="cloud-qr" hidden={failed} />
      {failed ? <p className="cloud-error">{translate(twoFactorTexts.qrFailed)}</p> : null}
    </>
  );
}

function CodeField({ model, id }: { model: CloudPanelModel; id: string }) {
  return (
    <>
      <label htmlFor={id}>{translate(twoFactorTexts.code)}</label>
      <input
        id={id}
        inputMode="numeric"
        autoComplete="one-time-code"
        value={model.state.code}
        onChange={(event) => model.setCode(event.target.value)}
        data-testid="cloud-code"
      />
    </>
  );
}

const factorName = (name: string | null | undefined) => (name && name.trim() !== '' ? name : translate(panelTexts.myAuthenticator));

function FactorChoice({ model, account, id }: { model: CloudPanelModel; account: CloudAccountSession | null; id: string }) {
  const verified = verifiedTotp(account);
  if (verified.length < 2) return null;
  return (
    <>
      <label htmlFor={id}>{translate(twoFactorTexts.app)}</label>
      <select id={id} value={model.state.verifyFactorId ?? verified[0]?.id} onChange={(event) => model.chooseVerifyFactor(event.target.value)}>
        {verified.map((factor) => (
          <option key={factor.id} value={factor.id}>
            {factorName(factor.friendlyName)}
          </option>
        ))}
      </select>
    </>
  );
}

export interface TwoFactorProps {
  readonly model: CloudPanelModel;
  readonly account: CloudAccountSession | null;
  /** The step that replaces the panel body. */
  readonly pendingStep: boolean;
}

export function TwoFactor({ model, account, pendingStep }: TwoFactorProps) {
  const state = useSyncExternalStore(model.subscribe, () => model.state, () => model.state);
  const ids = useId();
  const busy = state.operation !== null;
  const feedback = (
    <>
      {state.mfaError !== '' ? (
        <p className="cloud-error" role="alert" data-testid="cloud-mfa-error">
          {translate(state.mfaError)}
        </p>
      ) : null}
      {state.notice !== '' ? (
        <p className="cloud-message" role="status">
          {translate(state.notice)}
        </p>
      ) : null}
    </>
  );
  if (pendingStep) {
    return (
      <section className="cloud-section" data-testid="cloud-mfa-step">
        <p>{translate(state.stepUp ? twoFactorTexts.stepUp : twoFactorTexts.requiredStep)}</p>
        {verifiedTotp(account).length > 0 ? (
          <form
            onSubmit={(event) => {
              event.preventDefault();
              void model.verifyStep();
            }}
          >
            <FactorChoice model={model} account={account} id={`${ids}-factor`} />
            <CodeField model={model} id={`${ids}-code`} />
            <button type="submit" className="cloud-button cloud-button--primary" disabled={busy || state.code.length !== CODE_LENGTH}>
              {translate(twoFactorTexts.verify)}
            </button>
          </form>
        ) : null}
        {feedback}
      </section>
    );
  }
  const factors = totpFactors(account);
  const hasVerified = verifiedTotp(account).length > 0;
  return (
    <div className="cloud-mfa" data-testid="cloud-mfa">
      <p className="cloud-note">{translate(twoFactorTexts.free)}</p>
      <button type="button" className="cloud-button" aria-expanded={state.settingsOpen} onClick={() => model.toggleSettings()}>
        {translate(twoFactorTexts.settings)} {state.settingsOpen ? '−' : '+'}
      </button>
      {state.settingsOpen ? (
        <div className="cloud-mfa__settings">
          <p>{translate(hasVerified ? panelTexts.mfaEnabled : twoFactorTexts.backupHint)}</p>
          <ul className="cloud-factors">
            {factors.map((factor) => {
              const blocked = removalBlocked(account, factor);
              return (
                <li key={factor.id} data-status={factor.status}>
                  <span>{factorName(factor.friendlyName)}</span>
                  {factor.status === 'unverified' ? <small>{translate(twoFactorTexts.unverified)}</small> : null}
                  {blocked ? <small>{translate(panelTexts.mfaUnsupported)}</small> : null}
                  <button type="button" className="cloud-button" disabled={busy || blocked} onClick={() => model.startRemoving(factor.id)}>
                    {translate(twoFactorTexts.remove)}
                  </button>
                </li>
              );
            })}
          </ul>
          {state.removing ? (
            <form
              className="cloud-removal"
              data-testid="cloud-removal"
              onSubmit={(event) => {
                event.preventDefault();
                void model.remove();
              }}
            >
              <p>{translate(twoFactorTexts.freshCode)}</p>
              <FactorChoice model={model} account={account} id={`${ids}-remove-factor`} />
              <CodeField model={model} id={`${ids}-remove-code`} />
              {model.isLastVerified(state.removing.factorId) ? (
                <>
                  <p>{translate(twoFactorTexts.lastWarning)}</p>
                  <label className="cloud-check">
                    <input type="checkbox" checked={state.removing.confirmed} onChange={(event) => model.confirmLastRemoval(event.target.checked)} />
                    {translate(twoFactorTexts.confirmLast)}
                  </label>
                </>
              ) : null}
              <button type="submit" className="cloud-button cloud-button--danger" disabled={!model.canRemove()}>
                {translate(twoFactorTexts.remove)}
              </button>
            </form>
          ) : null}
          {state.enrolled ? (
            <div className="cloud-enrol" data-testid="cloud-enrol">
              <QrCode uri={state.enrolled.uri} />
              <p>{translate(twoFactorTexts.scan)}</p>
              <p>
                {translate(twoFactorTexts.secret)}: <code translate="no">{state.enrolled.secret}</code>
              </p>
              <p className="cloud-note">{translate(twoFactorTexts.doNotShare)}</p>
              <form
                onSubmit={(event) => {
                  event.preventDefault();
                  void model.verifyEnrolled();
                }}
              >
                <CodeField model={model} id={`${ids}-enrol-code`} />
                <button type="submit" className="cloud-button cloud-button--primary" disabled={busy || state.code.length !== CODE_LENGTH}>
                  {translate(twoFactorTexts.verify)}
                </button>
                <button type="button" className="cloud-button" disabled={busy} onClick={() => void model.cancelEnroll()}>
                  {translate(twoFactorTexts.cancelSetup)}
                </button>
              </form>
            </div>
          ) : (
            <form
              onSubmit={(event) => {
                event.preventDefault();
                void model.enroll(translate(panelTexts.myAuthenticator));
              }}
            >
              <label htmlFor={`${ids}-device`}>{translate(twoFactorTexts.deviceName)}</label>
              <input id={`${ids}-device`} maxLength={DEVICE_NAME_MAX_LENGTH} value={state.deviceName} onChange={(event) => model.setDeviceName(event.target.value)} />
              <button type="submit" className="cloud-button" disabled={busy}>
                {translate(hasVerified ? twoFactorTexts.addBackup : twoFactorTexts.setUp)}
              </button>
            </form>
          )}
          <p className="cloud-note">{translate(twoFactorTexts.lost)}</p>
          <p className="cloud-note">{translate(twoFactorTexts.noDevice)}</p>
        </div>
      ) : null}
      {feedback}
    </div>
  );
}
