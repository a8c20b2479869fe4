// The form in which the user pastes, remembers, replaces or deletes the
// OpenRouter key. The typed text lives only in the field until it is sent;
// it is cleared after every submit and never stored by the interface.
import { useRef, useState, type FormEvent } from 'react';
import {
  type AiPort,
  vaultStateForUi,
  PROVIDER_KEY_PREFIX,
  credentialView,
  isProviderKeyShape,
  staleRecordNotice,
  type EffectiveVaultState,
} from '../../shell';
import type { CredentialStatus } from '../../bridge';
import { translate } from '../../i18n';

export const KEY_FIELD_MAX_LENGTH = 550;

/** "available" only for a store that also keeps the key across restarts. */
function effectiveVault(status: CredentialStatus | null): EffectiveVaultState {
  return status ? vaultStateForUi(status.vault) : 'unavailable';
}

export type KeySubmit = { readonly ok: true; readonly secret: string } | { readonly ok: false };

/** The text to save, trimmed, or a refusal when it does not have the key's form. */
export function keyToSubmit(text: string): KeySubmit {
  return isProviderKeyShape(text) ? { ok: true, secret: text.trim() } : { ok: false };
}

export interface KeyPanelViewProps {
  readonly status: CredentialStatus | null;
  readonly busy: boolean;
  readonly text: string;
  readonly remember: boolean;
  readonly invalid: boolean;
  readonly confirming: boolean;
  readonly error?: string | null | undefined;
  readonly onText?: (text: string) => void;
  readonly onRemember?: (remember: boolean) => void;
  readonly onSubmit?: () => void;
  readonly onDelete?: () => void;
  readonly onConfirmDelete?: (confirmed: boolean) => void;
  readonly onRepeatRemoval?: () => void;
  readonly fieldRef?: React.Ref<HTMLInputElement>;
  readonly deleteRef?: React.Ref<HTMLButtonElement>;
}

export function KeyPanelView(props: KeyPanelViewProps) {
  const { status, busy, text, remember, invalid, confirming } = props;
  const vault = effectiveVault(status);
  const configured = status?.configured ?? false;
  const view = credentialView({ configured, storage: status?.storage ?? 'none', vault });
  const stale = staleRecordNotice('key', status?.staleVaultRecord);
  const vaultBlocked = status?.vault.state === 'locked' || status?.vault.state === 'denied';
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSubmit?.();
  };
  return (
    <section className="ai-key-panel" aria-labelledby="ai-key-panel-title">
      <h3 id="ai-key-panel-title">{translate('Ваш ключ OpenRouter')}</h3>
      <div className={`ai-key-panel__status ai-key-panel__status--${view.tone}`} role="status">
        <strong>{translate(view.title)}</strong>
        <p>{translate(view.detail)}</p>
        {configured && status?.label ? (
          <p className="ai-key-panel__label" translate="no">
            {status.label}
          </p>
        ) : null}
      </div>
      {stale ? (
        <div className="ai-key-panel__stale" role="alert">
          <p>{translate(stale.text)}</p>
          {stale.repeat ? (
            <button type="button" disabled={busy || vaultBlocked} onClick={props.onRepeatRemoval}>
              {translate(stale.repeat.label)}
            </button>
          ) : null}
        </div>
      ) : null}
      <form onSubmit={submit} noValidate>
        <label htmlFor="ai-key-field">{configured ? translate('Заменить ключ') : translate('Вставьте ключ')}</label>
        <input
          id="ai-key-field"
          ref={props.fieldRef}
          type="password"
          maxLength={KEY_FIELD_MAX_LENGTH}
          autoComplete="off"
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          placeholder={`${PROVIDER_KEY_PREFIX}…`}
          value={text}
          aria-invalid={invalid}
          aria-describedby={invalid ? 'ai-key-field-error' : undefined}
          onChange={(event) => props.onText?.(event.target.value)}
        />
        {invalid ? (
          <p id="ai-key-field-error" role="alert">
            {translate('Текст не похож на ключ OpenRouter. Такие ключи начинаются с {p0}.', { p0: PROVIDER_KEY_PREFIX })}
          </p>
        ) : null}
        <label className="ai-key-panel__remember">
          <input
            type="checkbox"
            checked={remember}
            disabled={vault !== 'available'}
            onChange={(event) => props.onRemember?.(event.target.checked)}
          />
          {translate('Запомнить в защищённом системном хранилище')}
        </label>
        <p className="ai-key-panel__hint">
          {vault === 'available'
            ? translate('По умолчанию выключено. Без этого выбора ключ исчезнет при закрытии приложения.')
            : translate('Недоступно: системное хранилище сейчас не может принять ключ.')}
        </p>
        <button type="submit" disabled={busy || text === ''}>
          {configured ? translate('Заменить ключ') : translate('Сохранить ключ')}
        </button>
        {configured ? (
          <button type="button" ref={props.deleteRef} disabled={busy} onClick={props.onDelete}>
            {translate('Удалить ключ')}
          </button>
        ) : null}
      </form>
      {confirming ? (
        <div role="alertdialog" aria-modal="true" aria-labelledby="ai-key-delete-question" className="ai-key-panel__confirm">
          <p id="ai-key-delete-question">
            {translate('Удалить ключ из этого приложения? Запросы к ИИ прекратятся, пока вы снова не введёте ключ.')}
          </p>
          <button type="button" autoFocus onClick={() => props.onConfirmDelete?.(false)}>
            {translate('Не удалять')}
          </button>
          <button type="button" disabled={busy} onClick={() => props.onConfirmDelete?.(true)}>
            {translate('Да, удалить ключ')}
          </button>
        </div>
      ) : null}
      {props.error ? <p className="ai-key-panel__error" role="alert">{translate(props.error)}</p> : null}
    </section>
  );
}

export type KeyAction = 'set' | 'remove';

export interface KeyPanelProps {
  readonly port: AiPort;
  readonly status: CredentialStatus | null;
  /** The caller's text, shown under the form. */
  readonly error?: string | null | undefined;
  /** Runs before every removal (the panel stops its chat first). */
  readonly beforeRemove?: (() => void) | undefined;
  /** The host's envelope of each save or removal; undefined when the call itself failed. */
  readonly onResult?: ((action: KeyAction, envelope: unknown) => void) | undefined;
}

export function KeyPanel({ port, status, error, beforeRemove, onResult }: KeyPanelProps) {
  const [text, setText] = useState('');
  const [remember, setRemember] = useState(false);
  const [invalid, setInvalid] = useState(false);
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const deleteButton = useRef<HTMLButtonElement>(null);
  const run = (action: KeyAction, work: () => Promise<unknown>) => {
    setBusy(true);
    void work()
      .catch(() => undefined)
      .then((envelope) => onResult?.(action, envelope))
      .finally(() => setBusy(false));
  };
  const remove = () => {
    beforeRemove?.();
    run('remove', () => port.removeCredential());
  };
  const onSubmit = () => {
    const checked = keyToSubmit(text);
    if (!checked.ok) {
      setInvalid(true);
      field.current?.focus();
      return;
    }
    setInvalid(false);
    const rememberIt = remember;
    // The field is emptied whatever the host answers.
    setText('');
    setRemember(false);
    run('set', () => port.setCredential(checked.secret, rememberIt));
  };
  return (
    <KeyPanelView
      status={status}
      busy={busy}
      text={text}
      remember={remember}
      invalid={invalid}
      confirming={confirming}
      error={error}
      fieldRef={field}
      deleteRef={deleteButton}
      onText={(value) => {
        setText(value);
        setInvalid(false);
      }}
      onRemember={setRemember}
      onSubmit={onSubmit}
      onDelete={() => setConfirming(true)}
      onConfirmDelete={(confirmed) => {
        setConfirming(false);
        if (confirmed) remove();
        else deleteButton.current?.focus();
      }}
      onRepeatRemoval={remove}
    />
  );
}
