import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { CloudPanel, type CloudPanelProps } from './CloudPanel';
import { snapshot, USER } from './cloud.fixture';
import { CloudPanelModel, type PanelStore } from './panel-model';
import type { CloudSessionState } from './store';

const user = { id: USER, email: 'ada@example.test' };
const F1 = '2b1f6c3e-4d5a-4b6c-8d7e-9f0a1b2c3d4e';

function render(store: Partial<CloudSessionState>, vaultState: 'available' | 'locked' = 'available', prepare?: (model: CloudPanelModel) => void) {
  const state: CloudSessionState = { status: 'signedOut', user: null, session: null, config: { enabled: true }, error: '', ...store };
  const panelStore: PanelStore = { get: () => state, refresh: async () => {}, accept: () => ({ user: null, organizations: [] }) };
  const model = new CloudPanelModel({
    request: async () => null,
    store: panelStore,
    port: { session: snapshot(), remember: true, setRemember: () => {} },
    openExternal: async () => ({ status: 'ok' }),
    website: 'https://quillabrandt.example',
    language: () => 'en',
    online: () => true,
  });
  prepare?.(model);
  const props: CloudPanelProps = {
    model,
    store: state,
    hostBroker: true,
    vault: { backend: 'secret-service', state: vaultState, persistent: true, detail: null },
    remember: true,
    staleVaultRecord: undefined,
    hostSignedOut: true,
    websiteHost: 'quillabrandt.example',
    onSignOut: () => {},
    onRepeatForget: () => {},
  };
  return renderToStaticMarkup(<CloudPanel {...props} />);
}

describe('cloud panel', () => {
  it('signed out: the guest card, the form and the remember box only while the store is available', () => {
    const html = render({});
    expect(html).toContain('data-state="guest"');
    expect(html).toContain('Sign in to your account');
    expect(html).toMatch(/<input type="checkbox" checked=""\/>Remember the sign-in on this computer/);
    const locked = render({}, 'locked');
    expect(locked).toMatch(/<input type="checkbox" disabled=""\/>Remember the sign-in on this computer/);
    expect(locked).toContain('Unavailable: the system&#x27;s storage cannot take the sign-in right now.');
  });

  it('signed in: the connected card with the e-mail and no form', () => {
    const html = render({ status: 'signedIn', user, session: { user, organizations: [] } });
    expect(html).toContain('Cloud is connected');
    expect(html).toContain('data-testid="cloud-email"');
    expect(html).not.toContain('data-testid="cloud-sign-in"');
  });

  it('a pending second factor replaces the body with the step', () => {
    const session = { user, organizations: [], mfa: { required: true, factors: [{ id: F1, factorType: 'totp', status: 'verified' as const }] } };
    const html = render({ status: 'signedIn', user, session });
    expect(html).toContain('data-testid="cloud-mfa-step"');
    expect(html).toContain('Enter a code from your authenticator app to access the cloud.');
    expect(html).not.toContain('data-testid="cloud-overview"');
  });

  it('the sign-up mode shows the website card with its steps instead of a form', () => {
    const html = render({}, 'available', (model) => model.setMode('signup'));
    expect(html).toContain('On the website, choose: Cloud → Create account.');
    expect(html).not.toContain('type="password"');
  });
});
