// The "Plan links" dialog: the links of the selected space, the source plan,
// the options and the one publication request.
import { useEffect, useId, useState, useSyncExternalStore, type ChangeEvent } from 'react';
import { currentLocale, translate } from '../i18n';
import { Modal } from '../shell';
import { cloudRequest } from './client';
import { ShareDialogModel, shareDialogTexts as T, validityDays, type ShareDialogPorts, type ShareSource } from './share-dialog-model';
import { sharedPlanTexts } from './shared-plan';
import { ShareLinkConfig, type ShareListEntry } from './shares';
import { CLOUD_WEBSITE } from './website';
import './cloud.css';

const MIDDLE_DOT = ' · ';
const ACCEPT = '.quillabrandt,.json,application/json';

export interface ShareDialogProps extends Omit<ShareDialogPorts, 'request' | 'website' | 'language'> {
  readonly source: Pick<ShareSource, 'project' | 'plan'>;
  readonly onClose: () => void;
  /** The request function and website; the window's own by default (tests give theirs). */
  readonly request?: ShareDialogPorts['request'];
  readonly website?: string;
}

/** Each line of a text through the catalogue. */
const lines = (text: string) => text.split('\n').map((line, index) => <span key={index}>{translate(line)}</span>);

async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

export function ShareDialog(props: ShareDialogProps) {
  const { source, onClose, request = cloudRequest, website = CLOUD_WEBSITE, ...ports } = props;
  const [model] = useState(() => new ShareDialogModel({ ...ports, request, website, language: currentLocale }, source));
  const state = useSyncExternalStore(model.subscribe, () => model.state, () => model.state);
  const ids = useId();
  const [copied, setCopied] = useState<'' | 'link' | 'linkManual' | 'password' | 'passwordManual'>('');
  useEffect(() => {
    model.attach();
    void model.load();
    return () => model.dispose();
  }, [model]);
  const close = () => {
    if (model.requestClose()) onClose();
  };
  const busy = state.operation !== null;
  const current = model.sourceCurrent();
  const onFile = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (file) void model.openLocal(file);
  };
  return (
    <Modal title={translate(T.title)} onClose={close} wide closeOnBackdrop={false}>
      <div className="cloud-share" data-testid="share-dialog" data-operation={state.operation ?? ''} data-unconfirmed={state.unconfirmed ? 'true' : 'false'}>
        <p>{translate(T.intro)}</p>

        <section className="cloud-section" data-testid="share-source">
          <p data-testid="share-project">{translate(T.projectToPublish, { p0: state.source.project.name })}</p>
          <div className="cloud-actions">
            <label className="cloud-button">
              {translate(T.openLocal)}
              <input type="file" accept={ACCEPT} hidden data-testid="share-local-file" disabled={busy || state.unconfirmed} onChange={onFile} />
            </label>
            {state.source.local ? (
              <button type="button" className="cloud-button" disabled={busy || state.unconfirmed} onClick={() => model.useCurrent()}>
                {translate(T.useCurrent)}
              </button>
            ) : null}
          </div>
          {state.askFilePassword ? (
            <form
              className="cloud-fieldset"
              data-testid="share-file-password"
              onSubmit={(event) => {
                event.preventDefault();
                void model.submitFilePassword();
              }}
            >
              <label htmlFor={`${ids}-file-password`}>{translate(T.filePassword)}</label>
              <input id={`${ids}-file-password`} type="password" autoComplete="off" value={state.filePassword} onChange={(event) => model.setFilePassword(event.target.value)} />
              <small className="cloud-note">{translate(T.filePasswordNote)}</small>
              <div className="cloud-actions">
                <button type="submit" className="cloud-button cloud-button--primary" disabled={busy || state.filePassword === ''}>
                  {translate(T.openFile)}
                </button>
                <button type="button" className="cloud-button" disabled={busy} onClick={() => model.cancelFilePassword()}>
                  {translate(T.cancel)}
                </button>
              </div>
            </form>
          ) : null}
        </section>

        <fieldset className="cloud-fieldset" disabled={busy || state.unconfirmed}>
          <label className="cloud-check">
            <input type="checkbox" checked={state.includeNotes} onChange={(event) => model.setOption('includeNotes', event.target.checked)} />
            {translate(T.includeNotes)}
          </label>
          {model.brandingOffered() ? (
            <label className="cloud-check">
              <input type="checkbox" checked={state.includeBranding} onChange={(event) => model.setOption('includeBranding', event.target.checked)} />
              {translate(T.includeBranding)}
            </label>
          ) : null}
          <small className="cloud-note">{translate(T.rulesIncluded)}</small>
          <label className="cloud-check">
            <input type="checkbox" data-testid="share-protect" checked={state.protect} onChange={(event) => model.setOption('protect', event.target.checked)} />
            {translate(T.protect)}
          </label>
          {state.protect ? (
            <>
              <label htmlFor={`${ids}-password`}>{translate(T.linkPassword)}</label>
              <input
                id={`${ids}-password`}
                type="text"
                autoComplete="off"
                data-testid="share-password"
                minLength={ShareLinkConfig.passwordMinLength}
                maxLength={ShareLinkConfig.passwordMaxLength}
                value={state.password}
                onChange={(event) => model.setPassword(event.target.value)}
              />
              <button type="button" className="cloud-button" onClick={() => model.generatePassword()}>
                {translate(T.generate)}
              </button>
              <small className="cloud-note">{translate(T.passwordNote)}</small>
            </>
          ) : (
            <p className="cloud-note" data-testid="share-open-warning">
              {translate(T.openWarning)}
            </p>
          )}
          <label htmlFor={`${ids}-validity`}>{translate(T.validity)}</label>
          <input
            id={`${ids}-validity`}
            type="number"
            min={1}
            max={ShareLinkConfig.maxExpiryDays}
            step={1}
            data-testid="share-validity"
            value={state.validity}
            onChange={(event) => model.setValidity(event.target.value)}
          />
        </fieldset>

        {!current && !state.unconfirmed ? (
          <p className="cloud-error" role="alert" data-testid="share-not-current">
            {translate(sharedPlanTexts.notCurrent)}
          </p>
        ) : null}
        {state.unconfirmed ? (
          <p className="cloud-alert" role="alert" data-testid="share-unconfirmed">
            {translate(T.unconfirmed)}
          </p>
        ) : null}
        <div className="cloud-actions">
          <button type="button" className="cloud-button cloud-button--primary" data-testid="share-create" disabled={busy || !model.canCreate()} onClick={() => void model.create()}>
            {translate(state.unconfirmed ? T.retry : T.create)}
          </button>
        </div>

        {state.created ? (
          <section className="cloud-section" data-testid="share-created">
            {state.created.url !== null ? (
              <>
                <label htmlFor={`${ids}-url`}>{translate(T.viewLink)}</label>
                <input id={`${ids}-url`} readOnly data-testid="share-url" value={state.created.url} onFocus={(event) => event.target.select()} />
                <p role="status">{translate(T.created)}</p>
                <div className="cloud-actions">
                  <button type="button" className="cloud-button" onClick={() => void copyText(state.created?.url ?? '').then((ok) => setCopied(ok ? 'link' : 'linkManual'))}>
                    {translate(T.copyLink)}
                  </button>
                  {state.created.withPassword ? (
                    <button type="button" className="cloud-button" onClick={() => void copyText(state.password).then((ok) => setCopied(ok ? 'password' : 'passwordManual'))}>
                      {translate(T.copyPassword)}
                    </button>
                  ) : null}
                </div>
                {copied !== '' ? (
                  <p role="status">
                    {translate(copied === 'link' ? T.linkCopied : copied === 'linkManual' ? T.copyManually : copied === 'password' ? T.passwordCopied : T.copyPasswordManually)}
                  </p>
                ) : null}
              </>
            ) : (
              <p role="status">{translate(T.exists)}</p>
            )}
          </section>
        ) : null}

        {state.error !== '' ? (
          <p className="cloud-error" role="alert" data-testid="share-error">
            {lines(state.error)}
          </p>
        ) : null}
        {state.notice !== '' ? (
          <p className="cloud-message" role="status" data-testid="share-notice">
            {translate(state.notice)}
          </p>
        ) : null}

        <section className="cloud-section" data-testid="share-links" data-loaded={state.list.loaded ? 'true' : 'false'}>
          <p className="cloud-note">{translate(T.headerNote)}</p>
          {!state.list.loaded && state.operation === 'list' ? <p role="status">{translate(T.checking)}</p> : null}
          {state.list.loaded && state.list.links.length === 0 ? <p>{translate(T.noLinks)}</p> : null}
          <ul className="cloud-links">
            {state.list.links.map((entry) => (
              <LinkRow key={entry.id} entry={entry} model={model} busy={busy} canCreate={ports.canCreate} />
            ))}
          </ul>
          {state.list.nextBefore ? (
            <button type="button" className="cloud-button" disabled={busy} onClick={() => void model.loadMore()}>
              {translate(T.showPrevious)}
            </button>
          ) : null}
        </section>

        {state.revokeAsk !== null ? (
          <div className="cloud-alert" role="alertdialog" data-testid="share-revoke-ask">
            <p>{translate(T.revokeAsk)}</p>
            <div className="cloud-actions">
              <button type="button" className="cloud-button" onClick={() => model.askRevoke(null)}>
                {translate(T.cancel)}
              </button>
              <button type="button" className="cloud-button cloud-button--danger" onClick={() => void model.revoke()}>
                {translate(T.revoke)}
              </button>
            </div>
          </div>
        ) : null}
        {state.closeAsk ? (
          <div className="cloud-alert" role="alertdialog" data-testid="share-close-ask">
            <p>{translate(T.closeAsk)}</p>
            <div className="cloud-actions">
              <button type="button" className="cloud-button" onClick={() => model.cancelClose()}>
                {translate(T.cancel)}
              </button>
              <button type="button" className="cloud-button cloud-button--danger" onClick={onClose}>
                {translate(T.close)}
              </button>
            </div>
          </div>
        ) : null}
      </div>
    </Modal>
  );
}

function LinkRow({ entry, model, busy, canCreate }: { entry: ShareListEntry; model: ShareDialogModel; busy: boolean; canCreate: boolean }) {
  const status = model.linkStateOf(entry);
  const valid = model.state.validity;
  return (
    <li data-testid="share-link" data-id={entry.id} data-state={status}>
      <span translate="no">{entry.title}</span>
      {MIDDLE_DOT}
      {translate(status === 'revoked' ? T.revoked : status === 'active' ? T.active : T.expired)}
      {MIDDLE_DOT}
      {new Date(entry.expiresAt).toLocaleString()}
      {MIDDLE_DOT}
      {translate(T.views, { p0: entry.viewCount })}
      {entry.passwordProtected ? `${MIDDLE_DOT}${translate(T.passwordProtected)}` : null}
      {status !== 'revoked' ? (
        <span className="cloud-actions">
          {canCreate ? (
            <button type="button" className="cloud-button" disabled={busy || validityDays(valid) === null} onClick={() => void model.extend(entry.id)}>
              {translate(T.extend)}
            </button>
          ) : null}
          <button type="button" className="cloud-button" disabled={busy} onClick={() => model.askRevoke(entry.id)}>
            {translate(T.revoke)}
          </button>
        </span>
      ) : null}
    </li>
  );
}
