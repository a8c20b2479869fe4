// The overview's "Workspace copy": the cloud version, save and load, the
// downloads, the history and the automatic sync switch with its status.
import { useState, useSyncExternalStore } from 'react';
import { RefreshCw } from 'lucide-react';
import { msg, translate } from '../i18n';
import type { CloudRole } from './account';
import type { CloudCopyModel } from './copy-model';
import { cloudErrorTexts } from './errors';
import type { CloudSyncStatus } from './sync';
import type { CloudSync } from './useCloudSync';

export const copyViewTexts = Object.freeze({
  heading: msg('Копия рабочей области'),
  reading: msg('Читаем облачную копию…'),
  version: msg('Облачная версия: {p0}'),
  unavailable: msg('Облачная копия сейчас недоступна.'),
  stores: msg('Облако хранит проекты, каталог и историю. Личные чаты с ИИ, ключи и настройки устройства остаются у вас.'),
  viewer: msg('Ваша роль позволяет только просматривать и скачивать копию.'),
  save: msg('Сохранить в облако'),
  load: msg('Загрузить облачную копию'),
  exportJson: msg('Скачать облачный JSON'),
  refresh: msg('Обновить облачную версию'),
  loadQuestion: msg('Загрузка заменит вашу текущую локальную рабочую область. Если есть несохранённые изменения, сначала скачайте резервную копию JSON. Ваш личный ключ останется на этом устройстве.'),
  cancel: msg('Отмена'),
  replace: msg('Заменить локальную рабочую область'),
  syncSwitch: msg('Автоматическая синхронизация проектов'),
  syncLine: msg('Изменения передаются автоматически. При конфликте версий сохраняются обе, пока вы не выберете.'),
  history: msg('История облачных версий'),
  noVersions: msg('Облачных версий пока нет.'),
  versionRow: msg('Версия {p0}'),
  downloadJson: msg('Скачать JSON'),
  openLocally: msg('Открыть локально'),
  openQuestion: msg('Открыть эту облачную версию вместо текущей локальной рабочей области?'),
  openVersion: msg('Открыть версию {p0}'),
});

export const syncStatusTexts: Readonly<Record<CloudSyncStatus, string>> = Object.freeze({
  synced: msg('Проекты синхронизированы'),
  syncing: msg('Синхронизируем проекты…'),
  conflict: msg('Синхронизация приостановлена: версии конфликтуют. Сохраните локальный JSON и выберите, какую копию открыть.'),
  workspace_changed: msg('Открыта другая рабочая область. Сохраните или откройте её облачную копию, прежде чем включать синхронизацию.'),
  error: msg('Синхронизация приостановлена. Проверьте подключение и включите её снова.'),
  offline: msg('Синхронизация приостановлена. Проверьте подключение и включите её снова.'),
  off: msg('Сначала сохраните или откройте облачную копию, затем включите автоматическую синхронизацию.'),
  waiting: msg('Сначала сохраните или откройте облачную копию, затем включите автоматическую синхронизацию.'),
});

export interface CloudCopyProps {
  readonly copy: CloudCopyModel;
  readonly sync: CloudSync;
  readonly role: CloudRole;
  readonly organization: string;
  /** A panel operation runs elsewhere in the panel. */
  readonly busy: boolean;
  readonly sessionReady: boolean;
}

export function CloudCopy({ copy, sync, role, organization, busy, sessionReady }: CloudCopyProps) {
  const state = useSyncExternalStore(copy.subscribe, () => copy.state, () => copy.state);
  const [asking, setAsking] = useState<'load' | number | null>(null);
  const running = busy || state.operation !== null;
  const writer = role === 'owner' || role === 'editor';
  const syncDisabled = running || state.reading || !sessionReady || (!sync.state.enabled && !sync.state.binding);
  return (
    <section className="cloud-section" data-testid="cloud-copy">
      <h3>{translate(copyViewTexts.heading)}</h3>
      <p data-testid="cloud-copy-version">
        {state.reading
          ? translate(copyViewTexts.reading)
          : state.copy
            ? translate(copyViewTexts.version, { p0: state.copy.version })
            : translate(copyViewTexts.unavailable)}{' '}
        <button type="button" className="cloud-link" aria-label={translate(copyViewTexts.refresh)} title={translate(copyViewTexts.refresh)} disabled={running} onClick={() => void copy.read(organization)}>
          <RefreshCw size={14} aria-hidden="true" />
        </button>
      </p>
      <p className="cloud-note">{translate(copyViewTexts.stores)}</p>
      {role === 'viewer' ? <p className="cloud-note">{translate(copyViewTexts.viewer)}</p> : null}
      {state.conflict ? (
        <p className="cloud-error" role="alert" data-testid="cloud-copy-conflict">
          {translate(cloudErrorTexts.conflict)}
        </p>
      ) : null}
      <div className="cloud-actions">
        {writer ? (
          <button type="button" className="cloud-button cloud-button--primary" data-testid="cloud-save" disabled={running || !copy.canSave()} onClick={() => void copy.save()}>
            {translate(copyViewTexts.save)}
          </button>
        ) : null}
        <button type="button" className="cloud-button" data-testid="cloud-load" disabled={running || !state.copy?.document} onClick={() => setAsking('load')}>
          {translate(copyViewTexts.load)}
        </button>
        {role === 'owner' ? (
          <button type="button" className="cloud-button" disabled={running} onClick={() => void copy.exportCloud()}>
            {translate(copyViewTexts.exportJson)}
          </button>
        ) : null}
      </div>
      {asking !== null ? (
        <div className="cloud-confirm" role="alertdialog" data-testid="cloud-copy-question">
          <p>{translate(asking === 'load' ? copyViewTexts.loadQuestion : copyViewTexts.openQuestion)}</p>
          <div className="cloud-actions">
            <button type="button" className="cloud-button" onClick={() => setAsking(null)}>
              {translate(copyViewTexts.cancel)}
            </button>
            <button
              type="button"
              className="cloud-button cloud-button--primary"
              data-testid="cloud-copy-confirm"
              disabled={running}
              onClick={() => {
                const choice = asking;
                setAsking(null);
                void (choice === 'load' ? copy.load() : copy.openVersion(choice));
              }}
            >
              {asking === 'load' ? translate(copyViewTexts.replace) : translate(copyViewTexts.openVersion, { p0: asking })}
            </button>
          </div>
        </div>
      ) : null}
      <label className="cloud-switch">
        <input
          type="checkbox"
          role="switch"
          data-testid="cloud-sync-switch"
          checked={sync.state.enabled}
          disabled={syncDisabled}
          onChange={(event) => (event.target.checked ? sync.enable() : sync.disable())}
        />
        <span>{translate(copyViewTexts.syncSwitch)}</span>
      </label>
      <p className="cloud-note">{translate(copyViewTexts.syncLine)}</p>
      <p role="status" data-testid="cloud-sync-status" data-status={sync.state.status}>
        {translate(syncStatusTexts[sync.state.status])}
      </p>
      {sync.preferenceError !== '' ? <p className="cloud-note">{translate(sync.preferenceError)}</p> : null}
      <button type="button" className="cloud-button" aria-expanded={state.history.open} disabled={running && !state.history.open} onClick={() => void copy.toggleHistory()}>
        {translate(copyViewTexts.history)}
      </button>
      {state.history.open ? (
        state.history.versions.length === 0 ? (
          <p>{translate(copyViewTexts.noVersions)}</p>
        ) : (
          <ul className="cloud-history" data-testid="cloud-history">
            {state.history.versions.map((v) => (
              <li key={v.version}>
                {translate(copyViewTexts.versionRow, { p0: v.version })} · {new Date(v.createdAt).toLocaleString()}{' '}
                <button type="button" className="cloud-link" disabled={running} onClick={() => void copy.downloadVersion(v.version)}>
                  {translate(copyViewTexts.downloadJson)}
                </button>{' '}
                <button type="button" className="cloud-link" disabled={running} onClick={() => setAsking(v.version)}>
                  {translate(copyViewTexts.openLocally)}
                </button>
              </li>
            ))}
          </ul>
        )
      ) : null}
      {state.error !== '' ? (
        <p className="cloud-error" role="alert" data-testid="cloud-copy-error">
          {translate(state.error)}
        </p>
      ) : null}
      {state.notice ? (
        <p className="cloud-message" role="status" data-testid="cloud-copy-notice">
          {translate(state.notice.text, state.notice.params)}
        </p>
      ) : null}
    </section>
  );
}
