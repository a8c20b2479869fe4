import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import type { CredentialStatus } from '../../bridge/schemas';
import { englishCatalog } from '../../i18n/catalogs';
import { KeyChoiceQueue, requestImportedKeyChoice, setImportedKeyChooser, type ImportedKeyChoice, type ImportedKeyRequest } from './chooser';
import { effectiveStoreState, ImportedKeyDialog, type StoreState } from './ImportedKeyDialog';
import { importedKeyNotice, type OpenedWorkspaceKeyResult } from './notice';

const status = (storage: CredentialStatus['storage'], state: StoreState = 'available', persistent = true): CredentialStatus => ({
  provider: 'openrouter',
  configured: storage !== 'none',
  storage,
  label: null,
  updatedAt: null,
  vault: { backend: 'secret-service', state, persistent, detail: null },
});

describe('the chooser slot', () => {
  it('answers nothing at once while empty, and the chooser\'s choice while filled', async () => {
    setImportedKeyChooser(null);
    expect(await requestImportedKeyChoice()).toBeNull();
    setImportedKeyChooser((request) => Promise.resolve(request.fileName === 'a' ? 'vault' : 'discard'));
    expect(await requestImportedKeyChoice({ fileName: 'a' })).toBe('vault');
    setImportedKeyChooser(null);
    expect(await requestImportedKeyChoice({ fileName: 'a' })).toBeNull();
  });

  it('answers an open question with nothing when a new one replaces it, and when closed', async () => {
    const shown: (ImportedKeyRequest | null)[] = [];
    const queue = new KeyChoiceQueue((request) => shown.push(request));
    const first = queue.ask({ fileName: 'one' });
    const second = queue.ask({ fileName: 'two' });
    expect(await first).toBeNull();
    queue.choose('session');
    expect(await second).toBe('session');
    const third = queue.ask({});
    queue.close();
    expect(await third).toBeNull();
    queue.choose('vault');
    expect(shown).toEqual([{ fileName: 'one' }, { fileName: 'two' }, null, {}]);
  });
});

describe('ImportedKeyDialog', () => {
  const render = (storeState: StoreState, busy = false, fileName?: string | null) =>
    renderToStaticMarkup(<ImportedKeyDialog storeState={storeState} fileName={fileName} busy={busy} onChoose={(_: ImportedKeyChoice | null) => {}} />).replaceAll('&#x27;', "'");
  const buttons = (html: string) => [...html.matchAll(/<button type="button"(?! class="modal__close")([^>]*)>([^<]*)</g)].map((m) => [m[2], /disabled/.test(m[1] ?? '')]);

  it.each<[string, CredentialStatus | null | undefined, boolean]>([
    ['available and persistent', status('vault'), true],
    ['available but not persistent', status('none', 'available', false), false],
    ['locked', status('none', 'locked'), false],
    ['denied', status('none', 'denied'), false],
    ['unavailable', status('none', 'unavailable'), false],
    ['without a status', null, false],
  ])('a store that is %s', (_, credential, canRemember) => {
    const html = render(effectiveStoreState(credential));
    expect(buttons(html)).toEqual([
      ['Use only in this session', false],
      ['Remember in the system\'s secure storage', !canRemember],
      ['Do not use', false],
      ['Cancel', false],
    ]);
    expect(html.includes('The system\'s storage is unavailable right now, so the key cannot be remembered.')).toBe(!canRemember);
  });

  it('shows the file when it has one, and disables everything while busy', () => {
    const html = render('available', true, '/tmp/secret plan.quillabrandt');
    expect(html).toContain('<dt>File</dt><dd>secret plan.quillabrandt</dd>');
    expect(buttons(html).every(([, disabled]) => disabled)).toBe(true);
    expect(render('available', false, null)).not.toContain('<dt>File</dt>');
  });
});

describe('importedKeyNotice', () => {
  const english = (key: string) => englishCatalog.get(key) ?? `untranslated:${key}`;
  it.each<[string, OpenedWorkspaceKeyResult, string]>([
    ['locked store', { notice: 'Workspace opened.', keyImported: false, errorCode: 'vault_locked' }, 'Workspace opened. The key from the file was not saved: the system\'s storage is locked. Unlock it and open the file again. The stored key is unchanged.'],
    ['unavailable store', { notice: '', keyImported: false, errorCode: 'vault_unavailable' }, 'The key from the file was not saved: the system\'s secure storage is unavailable. Open the file again and choose to use the key only in this session. The stored key is unchanged.'],
    ['denied store', { notice: 'Opened.', keyImported: false, errorCode: 'vault_denied', credentialStatus: status('none') }, 'Opened. The key from the file was not saved: the system did not give the app access to the storage. Open the file again and choose to use the key only in this session. The stored key is unchanged.'],
    ['a wait that ran out', { notice: 'Opened.', keyImported: false, errorCode: 'not_found' }, 'Opened. The key from the file was not saved: the wait time ran out. Open the file again. The stored key is unchanged.'],
    ['another code', { notice: 'Opened.', keyImported: false, errorCode: 'internal' }, 'Opened. Could not confirm whether the key from the file was saved. Check the key status in Personal AI.'],
    ['an inherited name as code', { notice: 'Opened.', keyImported: false, errorCode: 'constructor' }, 'Opened. Could not confirm whether the key from the file was saved. Check the key status in Personal AI.'],
    ['a code after a successful import', { notice: 'Opened.', keyImported: true, errorCode: 'vault_locked', credentialStatus: status('session') }, 'Opened. The key from the file lasts until the app closes.'],
    ['saved in the store', { notice: 'Opened.', keyImported: true, credentialStatus: status('vault') }, 'Opened. The key from the file was saved in the system\'s secure storage.'],
    ['for the session', { notice: 'Opened.', keyImported: true, credentialStatus: status('session') }, 'Opened. The key from the file lasts until the app closes.'],
    ['not used', { notice: 'Opened.', keyImported: false, credentialStatus: status('vault') }, 'Opened. The key from the file was not used.'],
    ['no status and no code', { notice: 'Opened.', keyImported: true }, 'Opened.'],
    ['nothing at all', { notice: '', keyImported: false, credentialStatus: null }, ''],
  ])('%s', (_, result, expected) => {
    expect(importedKeyNotice(result, english)).toBe(expected);
  });
});
