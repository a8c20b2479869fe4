// "My Space": the top-bar button and the modal behind it, over the workspace
// session. Three views: manage (file and recovery state, open, save, lock),
// save (name, encryption, key option, password) and unlock (the password of
// an encrypted file or recovery copy).
import { FileText, Lock } from 'lucide-react';
import { useRef, useState, type FormEvent } from 'react';
import { msg, translate } from '../../i18n';
import { type RecoveryAction, fileActionMessage, Modal, shortcutLabel, type MenuPlatform } from '../../shell';
import { FILE_PASSWORD_MAX_LENGTH, FILE_PASSWORD_MIN_LENGTH } from '../codec';
import { RECOVERY_UPDATE_FAILED } from '../session/core';
import type { ReceivedWorkspaceFile, SessionDialog, WorkspaceSession } from '../session-port';
import { RecoveryNotice } from './RecoveryNotice';
import './panel.css';

export const T = {
  button: msg('Моё пространство'),
  buttonName: msg('Файл рабочей области'),
  buttonHint: msg('Вся рабочая область в одном файле'),
  titleUnlock: msg('Открыть защищённую рабочую область'),
  titleSave: msg('Сохранить рабочую область'),
  titleManage: msg('Моя рабочая область'),
  localSession: msg('Локальный сеанс'),
  counts: msg('{p0} проектов · {p1} шаблонов грузов'),
  portable: msg('Все проекты, каталог, история, настройки и диалоги с персональным ИИ сохраняются в одном переносимом файле.'),
  jsonNote: msg('Файл .quillabrandt содержит JSON. Старые файлы .json тоже можно открыть.'),
  dirty: msg('Некоторые изменения не сохранены в ваш файл.'),
  clean: msg('Ваш файл содержит сохранённую версию рабочей области.'),
  noFile: msg('Рабочая область ещё не сохранена в файл.'),
  recoverySaving: msg('Обновление копии восстановления…'),
  recoverySaved: msg('Копия восстановления сохранена на этом устройстве.'),
  open: msg('Открыть рабочую область'),
  save: msg('Сохранить рабочую область'),
  saveAs: msg('Сохранить как'),
  lock: msg('Заблокировать рабочую область'),
  shortcuts: msg('{p0} — сохранить; {p1} — сохранить как.'),
  share: msg('Используйте «Проект · JSON», чтобы поделиться с коллегами. В него не входят ваши API-ключи и другие проекты.'),
  fileName: msg('Имя файла рабочей области'),
  encrypt: msg('Зашифровать файл паролем'),
  encryptHint: msg('Пароль защищает весь файл и копию восстановления. Забытый пароль восстановить нельзя.'),
  includeKey: msg('Включить мой ключ OpenRouter'),
  includeKeyHint: msg('Ключ сохраняется, только если вы это выберете, и только с шифрованием.'),
  password: msg('Пароль рабочей области'),
  repeat: msg('Повторите пароль'),
  passwordNote: msg('Пароль не сохраняется на диск. Пока рабочая область открыта, приложение хранит пароль в памяти.'),
  cancel: msg('Отмена'),
  saveFile: msg('Сохранить файл'),
  saving: msg('Сохранение…'),
  recoveryFound: msg('Найдена зашифрованная копия восстановления.'),
  fileLocked: msg('Введите пароль, чтобы открыть этот файл.'),
  decryptNote: msg('Данные расшифровываются на этом устройстве. Пароль не отправляется на сервер.'),
  anotherFile: msg('Другой файл'),
  opening: msg('Открытие…'),
} as const;

const TITLES: Record<Exclude<SessionDialog, 'none'>, string> = { unlock: T.titleUnlock, save: T.titleSave, manage: T.titleManage };
const ACCEPT = '.quillabrandt,.json,application/json';

export interface WorkspaceFilePanelProps {
  readonly session: WorkspaceSession;
  readonly projectCount: number;
  readonly catalogCount: number;
  /** An AI key is configured (the AI port's status, else the personal AI settings). */
  readonly keyConfigured: boolean;
  readonly platform: MenuPlatform;
  /** The close guard's question before the workspace is replaced; absent without the shell. */
  readonly confirmOpen?: (() => Promise<boolean>) | undefined;
  /** Reloads the page: the recovery store is read again. */
  readonly reload?: () => void;
}

interface Fields {
  readonly password: string;
  readonly repeat: string;
  readonly encrypt: boolean;
  readonly includeKey: boolean;
}

/** The panel's own fields, reset whenever the dialog, the waiting file or the session's options change. */
function useFields(session: WorkspaceSession) {
  const key = JSON.stringify([session.dialog, session.pendingName, session.encrypted, session.includeSecrets]);
  const fresh = (): Fields => ({ password: '', repeat: '', encrypt: session.encrypted, includeKey: session.includeSecrets });
  const [held, setHeld] = useState<{ key: string; fields: Fields }>(() => ({ key, fields: fresh() }));
  const current = held.key === key ? held : { key, fields: fresh() };
  if (current !== held) setHeld(current);
  const set = (next: Partial<Fields>) => setHeld({ key, fields: { ...current.fields, ...next } });
  return [current.fields, set] as const;
}

/** Open: the close guard first (when there is one), then the session's open with the chooser. */
async function openFlow(props: WorkspaceFilePanelProps, fallback: () => void): Promise<void> {
  if (props.confirmOpen && !(await props.confirmOpen())) return;
  await props.session.open(fallback, { confirmed: props.confirmOpen !== undefined });
}

export function WorkspaceFilePanelButton({ session }: { session: WorkspaceSession }) {
  const Icon = session.encrypted ? Lock : FileText;
  return (
    <button
      type="button"
      className="planner-topbar__button workspace-file-button"
      aria-label={translate(T.buttonName)}
      title={session.hasFile ? session.fileName : translate(T.buttonHint)}
      data-dirty={session.dirty ? 'true' : undefined}
      data-testid="workspace-file-button"
      disabled={!session.loaded}
      onClick={() => session.show()}
    >
      <Icon size={16} aria-hidden="true" />
      <span>{translate(T.button)}</span>
      {session.dirty ? <span className="workspace-file-button__dirty" aria-hidden="true" /> : null}
    </button>
  );
}

export function WorkspaceFilePanel(props: WorkspaceFilePanelProps) {
  const { session } = props;
  const input = useRef<HTMLInputElement>(null);
  const passwordField = useRef<HTMLInputElement>(null);
  const [note, setNote] = useState('');
  const [fields, setFields] = useFields(session);
  const fallback = () => input.current?.click();
  const open = () => void openFlow(props, fallback);
  const reload = props.reload ?? (() => window.location.reload());

  const onAction = (action: RecoveryAction) => {
    switch (action) {
      case 'openOther':
        return open();
      case 'unlock':
        return passwordField.current?.focus();
      case 'saveAs':
        return session.requestSave(true);
      case 'retry':
      case 'reload':
        return reload();
      case 'startNew':
        return void session.startFresh({ confirmed: true });
      case 'exportOriginal':
        return void session.exportOriginalRecovery().then((result) => {
          if (result.status === 'cancelled') return;
          const outcome = result.status === 'error' ? { status: 'error' as const, code: result.code } : { status: 'ok' as const, delivery: 'durable' as const };
          setNote(fileActionMessage('exportRecovery', outcome).message ?? '');
        });
    }
  };

  const picked = async (files: FileList | null) => {
    const chosen = files?.[0];
    if (!chosen) return;
    const file: ReceivedWorkspaceFile = { name: chosen.name, text: await chosen.text(), binding: null };
    await session.receiveFile(file);
  };

  const button = (
    <>
      <WorkspaceFilePanelButton session={session} />
      <input ref={input} type="file" accept={ACCEPT} hidden data-testid="workspace-file-input" onChange={(event) => void picked(event.currentTarget.files)} />
    </>
  );
  if (session.dialog === 'none') return button;

  const keyEnabled = fields.encrypt && (props.keyConfigured || session.includeSecrets);
  const includeKey = keyEnabled && fields.includeKey;
  const noteLine = note !== '' ? <p className="workspace-panel__note" role="status">{translate(note)}</p> : null;

  const submitSave = (event: FormEvent) => {
    event.preventDefault();
    void session.save({ encrypt: fields.encrypt, includeKey, password: fields.encrypt ? fields.password : '', confirmation: fields.encrypt ? fields.repeat : '' });
  };
  const submitUnlock = (event: FormEvent) => {
    event.preventDefault();
    void session.unlock(fields.password);
  };

  let body;
  if (session.dialog === 'unlock') {
    const recoveryCopy = session.pendingIsRecovery;
    body = (
      <form className="workspace-panel__form" onSubmit={submitUnlock} data-view="unlock">
        <p className="workspace-panel__summary">
          <strong>{session.pendingName}</strong>
          <span>{translate(recoveryCopy ? T.recoveryFound : T.fileLocked)}</span>
        </p>
        <label className="workspace-panel__field">
          <span>{translate(T.password)}</span>
          <input
            ref={passwordField}
            type="password"
            required
            maxLength={FILE_PASSWORD_MAX_LENGTH}
            autoComplete="current-password"
            autoFocus
            value={fields.password}
            onChange={(event) => setFields({ password: event.currentTarget.value })}
          />
        </label>
        <p className="workspace-panel__hint">{translate(T.decryptNote)}</p>
        <div className="workspace-panel__buttons">
          <button type="button" className="btn" disabled={session.busy} onClick={open}>
            {translate(T.anotherFile)}
          </button>
          {recoveryCopy ? null : (
            <button type="button" className="btn" disabled={session.busy} onClick={() => session.close()}>
              {translate(T.cancel)}
            </button>
          )}
          <button type="submit" className="btn primary" disabled={session.busy}>
            {translate(session.busy ? T.opening : T.open)}
          </button>
        </div>
        {recoveryCopy ? (
          <>
            <RecoveryNotice state="locked" hasOriginal={session.hasOriginalRecovery} busy={session.busy} allowStartNew onAction={onAction} />
            {noteLine}
          </>
        ) : null}
      </form>
    );
  } else if (session.dialog === 'save') {
    body = (
      <form className="workspace-panel__form" onSubmit={submitSave} data-view="save">
        <label className="workspace-panel__field">
          <span>{translate(T.fileName)}</span>
          <input type="text" required maxLength={160} value={session.fileName} onChange={(event) => session.setFileName(event.currentTarget.value)} />
        </label>
        <label className="workspace-panel__check">
          <input
            type="checkbox"
            checked={fields.encrypt}
            onChange={(event) => {
              const encrypt = event.currentTarget.checked;
              setFields(encrypt ? { encrypt } : { encrypt, includeKey: false });
            }}
          />
          <span>{translate(T.encrypt)}</span>
        </label>
        {session.recoveryBlocked ? null : <p className="workspace-panel__hint">{translate(T.encryptHint)}</p>}
        <label className="workspace-panel__check">
          <input
            type="checkbox"
            name="includeKey"
            checked={includeKey}
            disabled={!keyEnabled}
            onChange={(event) => setFields({ includeKey: event.currentTarget.checked })}
          />
          <span>{translate(T.includeKey)}</span>
        </label>
        <p className="workspace-panel__hint">{translate(T.includeKeyHint)}</p>
        {fields.encrypt ? (
          <>
            <label className="workspace-panel__field">
              <span>{translate(T.password)}</span>
              <input
                type="password"
                name="password"
                required
                minLength={FILE_PASSWORD_MIN_LENGTH}
                maxLength={FILE_PASSWORD_MAX_LENGTH}
                autoComplete="new-password"
                value={fields.password}
                onChange={(event) => setFields({ password: event.currentTarget.value })}
              />
            </label>
            <label className="workspace-panel__field">
              <span>{translate(T.repeat)}</span>
              <input
                type="password"
                name="repeat"
                required
                minLength={FILE_PASSWORD_MIN_LENGTH}
                maxLength={FILE_PASSWORD_MAX_LENGTH}
                autoComplete="new-password"
                value={fields.repeat}
                onChange={(event) => setFields({ repeat: event.currentTarget.value })}
              />
            </label>
          </>
        ) : null}
        <p className="workspace-panel__hint">{translate(T.passwordNote)}</p>
        <div className="workspace-panel__buttons">
          <button type="button" className="btn" disabled={session.busy} onClick={() => session.close()}>
            {translate(T.cancel)}
          </button>
          <button type="submit" className="btn primary" disabled={session.busy} data-testid="save-file">
            {translate(session.busy ? T.saving : T.saveFile)}
          </button>
        </div>
      </form>
    );
  } else {
    const recoveryLine =
      session.recoveryStatus === 'saving' ? T.recoverySaving : session.recoveryStatus === 'saved' ? T.recoverySaved : RECOVERY_UPDATE_FAILED;
    const save = shortcutLabel('save', props.platform) ?? '';
    const saveAs = shortcutLabel('saveAs', props.platform) ?? '';
    body = (
      <div className="workspace-panel__manage" data-view="manage">
        {session.recoveryBlocked ? (
          <>
            <RecoveryNotice state={session.recoveryState} hasOriginal={session.hasOriginalRecovery} busy={session.busy} allowStartNew onAction={onAction} />
            {noteLine}
          </>
        ) : null}
        <p className="workspace-panel__summary">
          <strong>{session.hasFile ? session.fileName : translate(T.localSession)}</strong>
          <span>{translate(T.counts, { p0: String(props.projectCount), p1: String(props.catalogCount) })}</span>
        </p>
        <p>{translate(T.portable)}</p>
        <p className="workspace-panel__hint">{translate(T.jsonNote)}</p>
        <p className="workspace-panel__status" data-unsaved={session.dirty ? 'true' : undefined}>
          {translate(session.hasFile ? (session.dirty ? T.dirty : T.clean) : T.noFile)}
        </p>
        {session.recoveryBlocked ? null : <p className="workspace-panel__status">{translate(recoveryLine)}</p>}
        <div className="workspace-panel__buttons">
          <button type="button" className="btn" disabled={session.busy} onClick={open}>
            {translate(T.open)}
          </button>
          {session.recoveryBlocked ? null : (
            <>
              <button type="button" className="btn primary" disabled={session.busy} onClick={() => session.requestSave(false)}>
                {translate(T.save)}
              </button>
              <button type="button" className="btn" disabled={session.busy} onClick={() => session.requestSave(true)}>
                {translate(T.saveAs)}
              </button>
            </>
          )}
          {session.encrypted ? (
            <button type="button" className="btn" disabled={session.busy} onClick={() => void session.lock()}>
              {translate(T.lock)}
            </button>
          ) : null}
        </div>
        <p className="workspace-panel__hint">{translate(T.shortcuts, { p0: save, p1: saveAs })}</p>
        <p className="workspace-panel__hint">{translate(T.share)}</p>
      </div>
    );
  }

  return (
    <>
      {button}
      <Modal title={translate(TITLES[session.dialog])} onClose={() => session.close()}>
        <div className="workspace-panel" data-testid="workspace-panel">
          {body}
          {session.error !== '' ? (
            <p className="workspace-panel__error" role="alert">
              {session.error.split('\n').map((line, i) => (
                <span key={i} className="workspace-panel__error-line">
                  {translate(line)}
                </span>
              ))}
            </p>
          ) : null}
          {session.recoveryError !== '' && !session.recoveryBlocked ? (
            <p className="workspace-panel__error" role="alert">
              {translate(session.recoveryError)}
            </p>
          ) : null}
        </div>
      </Modal>
    </>
  );
}

