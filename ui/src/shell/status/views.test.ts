import { describe, expect, it } from 'vitest';
import { vaultStateForUi } from '../desktop/ports';
import {
  cloudAccountState,
  cloudAccountView,
  cloudActionLabels,
  credentialView,
  isProviderKeyShape,
  PROVIDER_KEY_PREFIX,
  recoveryActionLabels,
  recoveryNoticeView,
  staleRecordNotice,
  type CloudAccountInputs,
  type CloudAccountState,
  type CredentialViewInputs,
  type RecoveryState,
} from './index';

// The English catalogue entry of a key, read straight from the tables.
const tables = import.meta.glob<{ ru: string; en?: string }[]>('../../i18n/tables/*.json', { eager: true, import: 'default' });
const english = new Map(Object.values(tables).flatMap((rows) => rows.filter((row) => row.en !== undefined).map((row) => [row.ru, row.en!] as const)));
const en = (key: string) => {
  const text = english.get(key);
  if (text === undefined) throw new Error(`no English text for ${key}`);
  return text;
};

describe('recoveryNoticeView', () => {
  it.each<[RecoveryState, boolean, string, string, string[], boolean]>([
    ['ready', true, 'success', 'The recovery copy is fine', [], false],
    ['locked', true, 'info', 'The recovery copy is encrypted', ['Enter password', 'Open another file'], true],
    ['corrupt', true, 'danger', 'The recovery copy could not be read', ['Save the original copy', 'Open another file', 'Try reading again', 'Start a new session…'], true],
    ['corrupt', false, 'danger', 'The recovery copy could not be read', ['Open another file', 'Try reading again', 'Start a new session…'], true],
    ['unavailable', false, 'warning', 'The recovery copy is unavailable', ['Save as…', 'Try reading again'], false],
    ['conflict', true, 'warning', 'The recovery copy changed in another window', ['Save as…', 'Re-read the copy'], false],
  ])('%s (original held: %s)', (state, hasOriginal, tone, title, actions, blocksEditing) => {
    const view = recoveryNoticeView(state, hasOriginal);
    expect({ tone: view.tone, title: en(view.title), actions: view.actions.map((a) => en(recoveryActionLabels[a])), blocksEditing: view.blocksEditing }).toEqual({
      tone,
      title,
      actions,
      blocksEditing,
    });
  });

  it('gives the details in the reference wording', () => {
    expect(en(recoveryNoticeView('corrupt', false).detail)).toBe(
      'The original copy was left unchanged. Save it separately and open another file; start a new session only on purpose.',
    );
    expect(en(recoveryNoticeView('locked', false).detail)).toBe('Enter the workspace password to continue. The password is not saved to disk.');
  });
});

describe('cloudAccountState', () => {
  const base: CloudAccountInputs = { featureEnabled: true, session: 'signedOut', network: 'online' };
  it.each<[string, Partial<CloudAccountInputs>, CloudAccountState]>([
    ['feature off beats everything', { featureEnabled: false, session: 'provisional', network: 'offline', busy: true }, 'disabled'],
    ['provisional while offline is still being verified', { session: 'provisional', network: 'offline' }, 'verifying'],
    ['provisional while busy', { session: 'provisional', busy: true }, 'verifying'],
    ['signed in but offline', { session: 'signedIn', network: 'offline' }, 'offline'],
    ['busy signing in', { busy: true, emailUnconfirmed: true }, 'signingIn'],
    ['signed in, second factor pending', { session: 'signedIn', mfaRequired: true }, 'totpRequired'],
    ['signed in', { session: 'signedIn', expired: true, serviceUnavailable: true }, 'active'],
    ['email unconfirmed beats expired', { emailUnconfirmed: true, expired: true }, 'emailUnconfirmed'],
    ['expired beats unavailable', { expired: true, serviceUnavailable: true }, 'expired'],
    ['service unavailable', { serviceUnavailable: true }, 'unavailable'],
    ['mfa flag without a session', { mfaRequired: true }, 'guest'],
    ['signed out', {}, 'guest'],
  ])('%s', (_, change, state) => {
    expect(cloudAccountState({ ...base, ...change })).toBe(state);
  });
});

describe('cloudAccountView', () => {
  it.each<[CloudAccountState, string, string, string[], boolean]>([
    ['guest', 'neutral', 'Cloud is not connected', ['Sign in', 'Create an account on the website'], false],
    ['offline', 'neutral', 'No network connection', ['Retry'], false],
    ['signingIn', 'info', 'Signing in…', [], false],
    ['emailUnconfirmed', 'warning', 'Email not confirmed yet', ['Sign in'], false],
    ['totpRequired', 'info', 'An authenticator code is needed', [], false],
    ['verifying', 'info', 'Verifying the sign-in…', ['Check again'], false],
    ['active', 'success', 'Cloud is connected', ['Sign out…'], true],
    ['expired', 'warning', 'The sign-in has expired', ['Sign in'], false],
    ['unavailable', 'warning', 'The service is temporarily unavailable', ['Retry'], false],
    ['disabled', 'neutral', 'Sign-in is unavailable', ['Continue on this device'], false],
  ])('%s', (state, tone, title, actions, dataAccess) => {
    const view = cloudAccountView(state);
    expect({ state: view.state, tone: view.tone, title: en(view.title), actions: view.actions.map((a) => en(cloudActionLabels[a])), dataAccess: view.dataAccess }).toEqual({
      state,
      tone,
      title,
      actions,
      dataAccess,
    });
  });

  it('a signed-in session while offline does not read as connected', () => {
    const view = cloudAccountView(cloudAccountState({ featureEnabled: true, session: 'signedIn', network: 'offline' }));
    expect(en(view.title)).toBe('No network connection');
    expect(view.dataAccess).toBe(false);
  });
});

describe('credentialView', () => {
  const notes = {
    available: "By default the key lasts until the app closes. You can choose separately to remember it in the system's secure storage.",
    unavailable: "The system's secure storage is unavailable. The key can be kept only until the app closes; it is not written to disk.",
    locked: "The system's storage is locked: unlock it to remember the key. For now the key can be kept only until the app closes.",
    denied: 'The system did not give the app access to the storage. The key can be kept only until the app closes; it is not written to disk.',
  };
  const saved = 'The app uses it for AI requests. The key cannot be shown or copied; it can only be replaced or deleted.';
  it.each<[string, CredentialViewInputs, string, string, string, boolean, boolean]>([
    ['remembered key', { configured: true, storage: 'vault', vault: 'available' }, 'success', "The key is saved in the system's storage", saved, true, true],
    ['remembered key, store now locked', { configured: true, storage: 'vault', vault: 'locked' }, 'success', "The key is saved in the system's storage", saved, false, true],
    ['session key', { configured: true, storage: 'session', vault: 'available' }, 'info', 'The key lasts until the app closes', notes.available, true, true],
    [
      'session key, store available but not persistent',
      { configured: true, storage: 'session', vault: vaultStateForUi({ state: 'available', persistent: false }) },
      'info',
      'The key lasts until the app closes',
      notes.unavailable,
      false,
      true,
    ],
    ['no key, store locked', { configured: false, storage: 'none', vault: 'locked' }, 'neutral', 'No OpenRouter key set', notes.locked, false, false],
    ['no key, store denied', { configured: false, storage: 'none', vault: 'denied' }, 'neutral', 'No OpenRouter key set', notes.denied, false, false],
    ['unconfigured despite a vault storage', { configured: false, storage: 'vault', vault: 'available' }, 'neutral', 'No OpenRouter key set', notes.available, true, false],
  ])('%s', (_, inputs, tone, title, detail, canRemember, canRemove) => {
    const view = credentialView(inputs);
    expect({ ...view, title: en(view.title), detail: en(view.detail) }).toEqual({ tone, title, detail, canRemember, canRemove });
  });
});

describe('isProviderKeyShape', () => {
  const body = 'abcDEF09_-';
  it.each<[string, string, boolean]>([
    ['prefix and a body', PROVIDER_KEY_PREFIX + body, true],
    ['blanks around are trimmed', `  ${PROVIDER_KEY_PREFIX}${body}\n`, true],
    ['eight body characters', PROVIDER_KEY_PREFIX + 'a'.repeat(8), true],
    ['seven body characters', PROVIDER_KEY_PREFIX + 'a'.repeat(7), false],
    ['a blank inside', `${PROVIDER_KEY_PREFIX}abcd efgh`, false],
    ['another character', `${PROVIDER_KEY_PREFIX}abcdefgh.`, false],
    ['no prefix', 'a'.repeat(40), false],
    ['prefix in another case', PROVIDER_KEY_PREFIX.toUpperCase() + body, false],
    ['500 characters', PROVIDER_KEY_PREFIX + 'a'.repeat(500 - PROVIDER_KEY_PREFIX.length), true],
    ['501 characters', PROVIDER_KEY_PREFIX + 'a'.repeat(501 - PROVIDER_KEY_PREFIX.length), false],
    ['501 characters ending in blanks', PROVIDER_KEY_PREFIX + 'a'.repeat(490 - PROVIDER_KEY_PREFIX.length) + ' '.repeat(11), false],
    ['empty', '', false],
  ])('%s', (_, text, expected) => {
    expect(isProviderKeyShape(text)).toBe(expected);
  });
});

describe('staleRecordNotice', () => {
  it.each<['key' | 'login', string | null | undefined, string | null, string | null]>([
    ['key', undefined, null, null],
    ['login', null, null, null],
    ['key', 'pending', 'The old key record has not been removed from the system store yet: it is locked or unavailable. The app does not use it and will remove it when the store is unlocked.', null],
    [
      'key',
      'unprotected',
      'The old key record could not be removed from the system store. The app does not use it until restart, but after a restart it may appear again. When the store is unlocked, repeat the removal.',
      'Repeat the removal',
    ],
    ['login', 'pending', 'The saved sign-in has not been removed from the system store yet: it is locked or unavailable. The app does not use it and will remove it when the store is unlocked.', null],
    [
      'login',
      'unprotected',
      'The saved sign-in could not be removed from the system store. The app does not use it until restart, but after a restart it may appear again. When the store is unlocked, repeat the sign-out.',
      'Repeat the sign-out',
    ],
  ])('%s with %s', (kind, marker, text, label) => {
    const notice = staleRecordNotice(kind, marker);
    if (text === null) return void expect(notice).toBeNull();
    expect({ text: en(notice!.text), label: notice!.repeat ? en(notice!.repeat.label) : null }).toEqual({ text, label });
  });
});
