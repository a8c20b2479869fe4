// The cloud panel of the built interface in Chromium against a scripted
// host: signing in, a pending sign-in, setting up an authenticator (its QR
// code drawn on the canvas) and the two sign-out choices. The host's cloud
// commands are answered in the page by a small stateful fake of the broker.
// Usage: node cloud.e2e.mjs <asset_server binary> <output dir>
import path from 'node:path';
import { startAssetServer } from './harness/asset-server.mjs';
import { BrowserChecks, launchChromium } from './harness/browser.mjs';
import { hostCalls, installFakeHostInto } from './harness/fake-host.mjs';

const [serverBinary, outDir] = process.argv.slice(2);

// Runs in the page after the scripted host: answers the cloud commands from a
// small broker state; every other command goes on to the scripted host.
function installFakeCloud({ pending, serverSignOut, spaces }) {
  const user = { id: '0f8fad5b-d9cb-469f-a165-70867728950e', email: 'ada@example.test' };
  const personal = '5a1d2c3b-4e5f-4a6b-9c7d-8e9f0a1b2c3d';
  const organizations = spaces
    ? [
        { id: personal, name: 'Ada', role: 'owner' },
        { id: '7e2f3a4b-5c6d-4e7f-8a9b-0c1d2e3f4a5b', name: 'Old depot', role: 'editor' },
      ]
    : [];
  const other = { id: '1c9b3a2e-5d4f-4a6b-8c7d-9e0f1a2b3c4d', email: 'eve@example.test' };
  const factor = '2b1f6c3e-4d5a-4b6c-8d7e-9f0a1b2c3d4e';
  const state = { epoch: 1, signedIn: false, provisional: false, factors: [], requests: [] };
  const snapshot = () => ({
    epoch: state.epoch,
    state: state.signedIn ? 'signedIn' : state.provisional ? 'provisional' : 'signedOut',
    userId: state.signedIn ? user.id : null,
    expectedUserId: state.provisional ? user.id : null,
    remembered: false,
    storage: state.signedIn || state.provisional ? 'memory' : 'none',
    jarExpiresAt: null,
    busy: false,
  });
  const account = () => (state.signedIn ? { user, organizations, mfa: { required: false, factors: state.factors } } : { user: null, organizations: [] });
  const answer = (status, body) => ({ ok: true, value: { status, body, epoch: state.epoch, session: snapshot() } });
  const cloud = ({ method, path, body }) => {
    state.requests.push(`${method} ${path}`);
    if (method === 'GET' && path === '/config') return answer(200, { enabled: true });
    if (path === '/session') {
      if (method === 'GET') return answer(200, state.provisional ? { user: other, organizations: [] } : account());
      state.epoch += 1;
      if (method === 'DELETE') {
        if (serverSignOut === 'network') return { ok: false, error: { code: 'network' } };
        state.signedIn = false;
        return answer(200, { user: null, organizations: [] });
      }
      if (pending) {
        state.provisional = true;
        return answer(503, { code: 'auth_session_pending', expectedUserId: user.id });
      }
      if (body?.password !== 'correct horse') return answer(401, { code: 'invalid_credentials' });
      state.signedIn = true;
      return answer(200, account());
    }
    if (method === 'GET' && path === '/personal-space') return answer(200, { space: spaces ? { organization: personal, role: 'owner' } : null });
    if (path === '/mfa/enroll') {
      state.epoch += 1;
      state.factors = [{ id: factor, factorType: 'totp', status: 'unverified', friendlyName: body.name }];
      return answer(200, { id: factor, uri: 'otpauth://totp/Quillabrandt:ada%40example.test?secret=JBSWY3DPEHPK3PXP&issuer=Quillabrandt', secret: 'JBSWY3DPEHPK3PXP' });
    }
    if (path === '/mfa/verify') {
      state.epoch += 1;
      if (body?.code !== '123456') return answer(400, { code: 'mfa_invalid_code' });
      state.factors = state.factors.map((f) => ({ ...f, status: 'verified' }));
      return answer(200, { ok: true });
    }
    return answer(404, { code: 'not_found' });
  };
  const commands = {
    cloud_session: () => snapshot(),
    vault_status: () => ({ backend: 'secret-service', state: 'available', persistent: true, detail: null }),
    cloud_forget: () => {
      state.epoch += 1;
      state.signedIn = false;
      state.provisional = false;
      return snapshot();
    },
    cloud_abort: () => ({ ok: true, value: null }),
    cloud_request: (input) => cloud(input),
  };
  const before = window.fetch;
  window.fetch = async (resource, init = {}) => {
    const url = resource instanceof Request ? resource.url : String(resource);
    const command = decodeURIComponent(url.split('/__bridge/')[1] ?? '');
    if (!Object.hasOwn(commands, command)) return before(resource, init);
    state.requests.push(command);
    const args = init.body ? JSON.parse(init.body) : {};
    return new Response(JSON.stringify(commands[command](args.input)), { headers: { 'Content-Type': 'application/json' } });
  };
  Object.defineProperty(window, '__fakeCloud', { value: state });
}

async function prepared(page, options = {}) {
  await installFakeHostInto(page);
  await page.addInitScript(installFakeCloud, { pending: false, serverSignOut: 'ok', spaces: false, ...options });
}

async function openPanel(page, server) {
  await page.goto(`${server.origin}/`);
  await page.waitForSelector('[data-testid="planner"][data-state="ready"]');
  await page.click('[data-testid="cloud-button"]:not([disabled])');
  await page.waitForSelector('[data-testid="desktop-cloud"][data-state="guest"]');
}

async function signIn(page, password = 'correct horse') {
  await page.fill('[data-testid="cloud-sign-in"] input[type="email"]', 'ada@example.test');
  await page.fill('[data-testid="cloud-sign-in"] input[autocomplete="current-password"]', password);
  await page.click('[data-testid="cloud-submit"]');
}

const expectEqual = (actual, expected, what) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
};

const requests = (page) => page.evaluate(() => window.__fakeCloud.requests);

const server = await startAssetServer(serverBinary);
const browser = await launchChromium();
const checks = new BrowserChecks('cloud e2e', browser);
try {
  await checks.check(
    'signing in shows the connected card with the e-mail; the password never stays in the field',
    (page) => prepared(page),
    async (page) => {
      await openPanel(page, server);
      await page.screenshot({ path: path.join(outDir, 'cloud-guest.png') });
      await signIn(page, 'wrong horse');
      await page.waitForSelector('[data-testid="cloud-form-error"]');
      const left = await page.inputValue('[data-testid="cloud-sign-in"] input[autocomplete="current-password"]');
      if (left !== '') throw new Error('the password stayed in the field');
      // A failed sign-in leaves the store as the Part says; a check brings the form back.
      await page.click('[data-testid="desktop-cloud"] [data-action]');
      await page.waitForSelector('[data-testid="cloud-submit"]:not(:disabled)');
      await signIn(page);
      await page.waitForSelector('[data-testid="desktop-cloud"][data-state="active"]');
      const email = await page.textContent('[data-testid="cloud-email"]');
      if (email !== 'ada@example.test') throw new Error(`e-mail ${email}`);
      const sent = (await hostCalls(page)).map((call) => call.command);
      if (sent.includes('cloud_request')) throw new Error('a cloud call reached the scripted host');
      await page.screenshot({ path: path.join(outDir, 'cloud-connected.png') });
    },
  );

  await checks.check(
    'the Cloud button holds still while the account button changes its label',
    (page) => prepared(page),
    async (page) => {
      await openPanel(page, server);
      const order = await page.evaluate(() =>
        [...document.querySelectorAll('.planner-topbar__right button')].map((button) => button.dataset.testid ?? button.getAttribute('aria-label')).filter((name) => ['cloud-button', 'Help', 'account-menu'].includes(name)),
      );
      expectEqual(order, ['cloud-button', 'Help', 'account-menu'], 'the top bar ends with the account button');
      // From here on, every label the account button shows, with where the Cloud button stands then.
      await page.evaluate(() => {
        const account = document.querySelector('[data-testid="account-menu"]');
        const cloud = document.querySelector('[data-testid="cloud-button"]');
        const place = () => {
          const box = cloud.getBoundingClientRect();
          return `${box.left}+${box.width}`;
        };
        window.__labels = [[account.getAttribute('aria-label'), place()]];
        new MutationObserver(() => window.__labels.push([account.getAttribute('aria-label'), place()])).observe(account, {
          attributes: true,
          childList: true,
          subtree: true,
          characterData: true,
        });
      });
      await signIn(page);
      await page.waitForSelector('[data-testid="desktop-cloud"][data-state="active"]');
      await page.waitForFunction(() => window.__labels.at(-1)[0] === 'Account: ada@example.test');
      await page.click('[data-testid="desktop-cloud"] [data-action="signOut"]');
      await page.click('[data-choice="forget"]');
      await page.waitForFunction(() => window.__labels.at(-1)[0] === 'Account: Sign in');
      const labels = await page.evaluate(() => window.__labels);
      const seen = [...new Set(labels.map(([label]) => label))];
      if (seen.length < 2) throw new Error(`the label never changed: ${seen}`);
      const moved = labels.filter(([, place]) => place !== labels[0][1]);
      if (moved.length > 0) throw new Error(`the Cloud button moved: from ${labels[0][1]} to ${JSON.stringify(moved)}`);
    },
  );

  await checks.check(
    'a pending sign-in shows the verifying card; another user on the check keeps it pending',
    (page) => prepared(page, { pending: true }),
    async (page) => {
      await openPanel(page, server);
      await signIn(page);
      await page.waitForSelector('[data-testid="desktop-cloud"][data-state="verifying"]');
      await page.click('[data-testid="cloud-pending"] button');
      await page.waitForFunction(
        () => document.body.textContent.includes('A different account is open in this browser.'),
      );
      await page.waitForSelector('[data-testid="desktop-cloud"][data-state="verifying"]');
      if ((await requests(page)).includes('POST /register')) throw new Error('registered');
    },
  );

  await checks.check(
    'setting up an authenticator draws its QR code and verifies the first code',
    (page) => prepared(page),
    async (page) => {
      await openPanel(page, server);
      await signIn(page);
      await page.waitForSelector('[data-testid="desktop-cloud"][data-state="active"]');
      await page.click('text=Account security');
      await page.click('[data-testid="cloud-mfa"] button[aria-expanded]');
      await page.click('text=Set up authenticator');
      await page.waitForSelector('[data-testid="cloud-qr"]:not([hidden])');
      const drawn = await page.waitForFunction(() => {
        const canvas = document.querySelector('[data-testid="cloud-qr"]');
        const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let dark = 0;
        for (let i = 0; i < pixels.length; i += 4) if (pixels[i] < 64) dark += 1;
        return canvas.width === 240 && dark > 1000 ? dark : false;
      });
      if (!(await drawn.jsonValue())) throw new Error('the QR code was not drawn');
      await page.screenshot({ path: path.join(outDir, 'cloud-authenticator.png') });
      await page.fill('[data-testid="cloud-enrol"] [data-testid="cloud-code"]', '12a3456789');
      const code = await page.inputValue('[data-testid="cloud-enrol"] [data-testid="cloud-code"]');
      if (code !== '123456') throw new Error(`code field kept ${code}`);
      await page.click('[data-testid="cloud-enrol"] button[type="submit"]');
      await page.waitForFunction(() => document.body.textContent.includes('Two-factor protection is enabled.'));
      if ((await page.$('[data-testid="cloud-enrol"]')) !== null) throw new Error('the secret is still shown');
    },
  );

  await checks.check(
    '"Open previous data" opens the team window of the chosen space; returning to the personal cloud closes it',
    (page) => prepared(page, { spaces: true }),
    async (page) => {
      await openPanel(page, server);
      await signIn(page);
      await page.waitForSelector('[data-testid="desktop-cloud"][data-state="active"]');
      // The personal space alone is no previous space: the button is not offered.
      await page.waitForSelector('[data-testid="cloud-personal"][data-status="ready"]', { state: 'attached' });
      if ((await page.$('[data-testid="cloud-open-previous"]')) !== null) throw new Error('offered for the personal space');
      await page.click('.cloud-previous summary');
      await page.selectOption('[data-testid="cloud-organization"]', '7e2f3a4b-5c6d-4e7f-8a9b-0c1d2e3f4a5b');
      await page.click('[data-testid="cloud-open-previous"]:not([disabled])');
      await page.waitForSelector('[data-testid="cloud-panel"]', { state: 'detached' });
      await page.waitForSelector('[data-testid="cloud-team"]');
      const org = await page.textContent('.cloud-team__org');
      if (org !== 'Organization: 7e2f3a4b-5c6d-4e7f-8a9b-0c1d2e3f4a5b') throw new Error(org);
      const tabs = await page.$$eval('.cloud-team__tabs [role="tab"]', (all) => all.map((tab) => tab.dataset.tab));
      if (!tabs.includes('analytics') || tabs.includes('apiKeys')) throw new Error(`editor tabs ${tabs}`);
      await page.evaluate(() => window.dispatchEvent(new CustomEvent('quillabrandt-open-cloud')));
      await page.click('text=Return to personal cloud');
      await page.waitForSelector('[data-testid="cloud-team"]', { state: 'detached' });
    },
  );

  await checks.check(
    'the sign-out dialog: a server sign-out offline stays open with its text; forgetting here signs out',
    (page) => prepared(page, { serverSignOut: 'network' }),
    async (page) => {
      await openPanel(page, server);
      await signIn(page);
      await page.waitForSelector('[data-testid="desktop-cloud"][data-state="active"]');
      await page.click('[data-testid="desktop-cloud"] [data-action="signOut"]');
      await page.waitForSelector('[data-testid="cloud-sign-out"]');
      const role = await page.evaluate(() => document.querySelector('[data-testid="cloud-sign-out"]').closest('dialog').getAttribute('role'));
      if (role !== 'alertdialog') throw new Error(`role ${role}`);
      await page.click('[data-choice="server"]');
      await page.waitForSelector('[data-testid="cloud-sign-out-error"]');
      const text = await page.textContent('[data-testid="cloud-sign-out-error"]');
      if (text !== 'Could not sign out. Check your connection and try again.') throw new Error(text);
      await page.screenshot({ path: path.join(outDir, 'cloud-sign-out.png') });
      await page.click('[data-choice="forget"]');
      await page.waitForSelector('[data-testid="cloud-sign-out"]', { state: 'detached' });
      if (!(await requests(page)).includes('cloud_forget')) throw new Error('cloud_forget was not called');
      await page.waitForFunction(() => document.querySelector('[data-testid="account-menu"]')?.dataset.status === 'signedOut');
    },
  );
} catch (error) {
  checks.fail('browser session', error);
} finally {
  await browser.close();
  server.stop();
}
process.exit(checks.finish() ? 0 : 1);
