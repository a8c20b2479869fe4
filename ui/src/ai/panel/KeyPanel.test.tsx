import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import type { CredentialStatus } from '../../bridge';
import { KeyPanelView, keyToSubmit, type KeyPanelViewProps } from './KeyPanel';

const status = (extra: Partial<CredentialStatus> = {}, vault: Partial<CredentialStatus['vault']> = {}): CredentialStatus => ({
  provider: 'openrouter',
  configured: false,
  storage: 'none',
  label: null,
  updatedAt: null,
  vault: { backend: 'secret-service', state: 'available', persistent: true, detail: null, ...vault },
  ...extra,
});
const view = (props: Partial<KeyPanelViewProps>) =>
  renderToStaticMarkup(
    <KeyPanelView status={status()} busy={false} text="" remember={false} invalid={false} confirming={false} {...props} />,
  );
const checkbox = (html: string) => /<input type="checkbox"[^>]*>/.exec(html)![0];

describe('the key panel', () => {
  it('has a password field that keeps nothing for the browser', () => {
    const field = /<input id="ai-key-field"[^>]*>/.exec(view({}))![0];
    for (const part of ['type="password"', 'maxLength="550"', 'autoComplete="off"', 'autoCapitalize="off"', 'autoCorrect="off"', 'spellCheck="false"', 'placeholder="sk-or-v1-…"']) {
      expect(field).toContain(part);
    }
  });

  it.each([
    ['an available persistent store', status(), false, 'Off by default.'],
    ['an available store that does not persist', status({}, { state: 'available', persistent: false }), true, 'Unavailable:'],
    ['a locked store', status({}, { state: 'locked' }), true, 'Unavailable:'],
    ['no credential service', null, true, 'Unavailable:'],
  ])('offers the remember box only for %s', (_name, held, disabled, hint) => {
    const html = view({ status: held });
    expect(checkbox(html).includes('disabled')).toBe(disabled);
    expect(html).toContain(hint);
  });

  it('offers replace and delete for a configured key, shows its label untranslated and asks before deleting', () => {
    const configured = status({ configured: true, storage: 'vault', label: 'sk-or-v1-…wxyz' });
    const html = view({ status: configured, text: 'x' });
    expect(html).toContain('The key is saved in the system&#x27;s storage');
    expect(html).toContain('<p class="ai-key-panel__label" translate="no">sk-or-v1-…wxyz</p>');
    expect(html).toContain('>Replace key</button>');
    expect(html).toContain('>Delete key</button>');
    expect(view({ status: configured, confirming: true })).toContain('Delete the key from this app?');
    expect(view({ status: status() })).not.toContain('Delete key');
  });

  it('shows the stale-record notice with its repeat button, disabled while the store is locked', () => {
    const unprotected = view({ status: status({ staleVaultRecord: 'unprotected' }, { state: 'locked' }) });
    expect(unprotected).toMatch(/<button type="button" disabled="">Repeat the removal<\/button>/);
    expect(view({ status: status({ staleVaultRecord: 'pending' }) })).not.toContain('Repeat the removal');
  });

  it('disables saving while empty or busy and marks a text that is no key', () => {
    expect(view({ text: '' })).toMatch(/<button type="submit" disabled="">Save key/);
    expect(view({ text: 'x', busy: true })).toMatch(/<button type="submit" disabled="">/);
    expect(view({ text: 'x', invalid: true })).toContain('aria-invalid="true"');
    expect(view({ text: 'x', invalid: true })).toContain('start with sk-or-v1-');
  });

  it.each([
    ['  sk-or-v1-abcdefgh  ', { ok: true, secret: 'sk-or-v1-abcdefgh' }],
    ['sk-or-v1-abc', { ok: false }],
    ['sk-or-v2-abcdefgh', { ok: false }],
    [`sk-or-v1-${'a'.repeat(492)}`, { ok: false }],
  ])('submits %j as %j', (text, outcome) => {
    expect(keyToSubmit(text)).toEqual(outcome);
  });
});
